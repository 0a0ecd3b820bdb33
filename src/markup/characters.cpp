/*
 * Turns bytes of the help file, or text from outside it, into escaped UTF-8 for the page writers.
 * The Characters constructor works out one glyph per byte value from the code page and the
 * escaping, and append then copies from that table, going back to the page just for double-byte
 * pairs. MarkupTables builds two such tables and runs the dictionary through them, so a word
 * reference becomes a copy of finished bytes. The html_escaped functions take no part in this:
 * they work on text that needs no code page.
 */
#include "markup/characters.h"

#include <cstring>

#include "text/utf8.h"

namespace ipf {

namespace {

// The ASCII characters that CommonMark may read as markup wherever they
// stand; those that only begin a block are escaped by the Markdown
// renderer at the start of a line.
constexpr std::string_view markdown_specials = "\\`*_[]<>&#";

// The characters that HTML writes as references, and their names: the
// first three in text, all four in attribute values.
struct Reference {
    char c;
    std::string_view name;
};
constexpr Reference html_references[] = {{'&', "amp"}, {'<', "lt"}, {'>', "gt"}, {'"', "quot"}};

// Looks through the first `among` references, so the table's order matters: 3 leaves a double
// quote as it is, 4 turns it into a reference too.
const Reference* reference_of(char c, size_t among) {
    for (size_t k = 0; k < among; ++k)
        if (html_references[k].c == c) return &html_references[k];
    return nullptr;
}

}  // namespace

std::string html_escaped(std::string_view utf8) {
    std::string e;
    e.reserve(utf8.size());
    for (const char c : utf8) {
        if (const Reference* r = reference_of(c, 4)) {
            e += '&';
            e += r->name;
            e += ';';
        } else {
            e += c;
        }
    }
    return e;
}

std::string html_escaped_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t k = 0; k < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[k]);
        // A character of text: printable ASCII, or UTF-8 but a C1 control.
        size_t n = c >= 0x20 && c < 0x7F ? 1 : utf8_length(bytes, k);
        // C2 80 to C2 9F encode the C1 controls. With n set to 0 just the C2 is replaced, and the
        // byte after it is examined in the next round.
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[k + 1]) < 0xA0) n = 0;
        if (n == 0) {
            text += "\xEF\xBF\xBD";
            ++k;
        } else {
            text.append(bytes.substr(k, n));
            k += n;
        }
    }
    return html_escaped(text);
}

char html_reference_character(std::string_view name) {
    for (const Reference& r : html_references)
        if (r.name == name) return r.c;
    return 0;
}

Characters::Characters(const CodePage& page, Escaping escaping) : page_(page) {
    for (unsigned b = 0; b < 256; ++b) {
        Glyph& g = glyph_[b];
        uint16_t c = page.bytes[b];
        plain_[b] = false;
        if (c == CodePage::first_of_pair) {
            g.len = 0;
            continue;
        }
        // Length 0 is kept for first bytes of pairs, because append takes it as the sign to read a
        // second byte.
        if (c == 0) c = CodePage::none;
        const Reference* escaped = escaping == Escaping::html && c < 0x80 ? reference_of(static_cast<char>(c), 3) : nullptr;
        if (escaped) {
            g.len = static_cast<uint8_t>(escaped->name.size() + 2);
            g.bytes[0] = '&';
            std::memcpy(g.bytes + 1, escaped->name.data(), escaped->name.size());
            g.bytes[g.len - 1] = ';';
        } else if (escaping == Escaping::markdown && c < 0x80 && markdown_specials.find(static_cast<char>(c)) !=
                                                                     std::string_view::npos) {
            g.len = 2;
            g.bytes[0] = '\\';
            g.bytes[1] = static_cast<char>(c);
        } else {
            g.len = static_cast<uint8_t>(encode_utf8(c, g.bytes));
            // A byte that the page maps to another ASCII character has length 1 too, so the value
            // is compared as well; append copies plain bytes straight from the source.
            plain_[b] = g.len == 1 && static_cast<uint8_t>(g.bytes[0]) == b;
        }
    }
}

void Characters::append(MarkupBuffer& out, const char* bytes, size_t n) const {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    size_t i = 0;
    while (i < n) {
        size_t k = i;
        while (k < n && plain_[b[k]]) ++k;
        if (k > i) {
            out += std::string_view(bytes + i, k - i);
            i = k;
            if (i == n) return;
        }
        const Glyph& g = glyph_[b[i]];
        if (g.len != 0) {
            out += std::string_view(g.bytes, g.len);
            ++i;
            continue;
        }
        // A first byte that ends the range has no partner, even if the caller's memory goes on
        // after it.
        const uint16_t c = i + 1 < n ? page_.pair(b[i], b[i + 1]) : CodePage::none;
        char utf8[3];
        out.append(utf8, encode_utf8(c, utf8));
        i += c != CodePage::none ? 2 : 1;
    }
}

std::string utf8_text(const CodePage& page, std::string_view bytes) {
    MarkupBuffer text;
    Characters(page, Characters::Escaping::none).append(text, bytes.data(), bytes.size());
    return std::string(text.view());
}

// Members are initialised in the order the class declares them: the character tables must precede
// the words made with them, and same_ must precede code_words_, which stays empty when it is true.
MarkupTables::MarkupTables(Characters::Escaping text, Characters::Escaping preformatted, const CodePage& page,
                           const Dictionary& dict)
    : text_chars(page, text),
      code_chars(page, preformatted),
      text_words(prepare(dict, text_chars)),
      same_(text == preformatted),
      code_words_(same_ ? Words{} : prepare(dict, code_chars)) {}

MarkupTables::Words MarkupTables::prepare(const Dictionary& dict, const Characters& chars) {
    Words w;
    w.word.resize(dict.wordp.size());
    for (size_t d = 0; d < dict.wordp.size(); ++d) {
        const Word& source = dict.wordp[d];
        // Kept as an offset, since the buffer may move as it grows.
        const size_t at = w.chars.size();
        chars.append(w.chars, dict.lexicon.data() + source.off, source.len);
        w.word[d] = {static_cast<uint32_t>(at), static_cast<uint32_t>(w.chars.size() - at)};
    }
    // Padding for the last word, whose fixed-size copy in append_word reads past its end.
    w.chars.append(MarkupBuffer::short_word, '\0');
    return w;
}

std::string heading_id(uint32_t h) {
    char digits[16];
    char* d = digits + sizeof digits;
    // Digits are filled in from the back. The sum is 64 bits wide so that the highest h does not
    // wrap to 0 and leave no digits; h = 41 gives "h42".
    for (uint64_t v = uint64_t{h} + 1; v > 0; v /= 10) *--d = static_cast<char>('0' + v % 10);
    *--d = 'h';
    return std::string(d, static_cast<size_t>(digits + sizeof digits - d));
}

}  // namespace ipf
