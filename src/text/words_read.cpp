#include "text/words_read.h"

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "helpfile/section_reader.h"

namespace ipf {

namespace {

// How often the text refers to each word of the dictionary.
struct WordCounts : EscapeConsumer {
    const SectionWordNumbers* numbers = nullptr;
    std::vector<uint32_t>* counts = nullptr;
    uint32_t words(const uint8_t* text, uint32_t i, uint32_t end) {
        for (; i < end && text[i] < code::first_code; ++i)
            if (text[i] < numbers->count) ++(*counts)[numbers->number[text[i]]];
        return i;
    }
};

// The text read for it: at most about this much, of sections spread evenly
// over the book (every section of a book of less text), so that the
// decision costs a large book no more than a small one.
constexpr uint64_t sampled_text_bytes = uint64_t{1} << 20;

std::vector<uint32_t> word_counts(const Document& doc) {
    std::vector<uint32_t> counts(doc.dict.wordp.size(), 0);
    uint64_t text = 0;
    for (uint32_t s = 0; s < doc.hdr.section_count; ++s) text += doc.record(s).text.size();
    const uint32_t step = static_cast<uint32_t>(text / sampled_text_bytes + 1);
    SectionWordNumbers numbers;
    for (uint32_t s = 0; s < doc.hdr.section_count; s += step) {
        const SectionRecord rec = doc.record(s);
        if (!doc.word_numbers_of(rec, numbers)) continue;
        WordCounts reading;
        reading.numbers = &numbers;
        reading.counts = &counts;
        read_section_text(rec.text, 0, reading);
    }
    return counts;
}

enum class Script : uint8_t { none, latin, greek, cyrillic, kana, han, hangul, hebrew, arabic, thai, count };

Script script_of(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return Script::latin;
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) return Script::latin;
    if (c >= 0x370 && c <= 0x3FF && c != 0x37E && c != 0x387) return Script::greek;
    if (c >= 0x400 && c <= 0x4FF) return Script::cyrillic;
    if ((c >= 0x3041 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F)) return Script::kana;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return Script::han;
    if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3131 && c <= 0x318E))
        return Script::hangul;
    if (c >= 0x5D0 && c <= 0x5EA) return Script::hebrew;
    if (c >= 0x621 && c <= 0x64A) return Script::arabic;
    if (c >= 0xE01 && c <= 0xE2E) return Script::thai;
    return Script::none;
}

// Each character of a word in a code page, told to take(character, bytes
// it stands for).
template <class Take>
void each_character(const CodePage& page, std::string_view word, Take&& take) {
    for (size_t i = 0; i < word.size(); ++i) {
        const auto b = static_cast<uint8_t>(word[i]);
        const uint16_t c = page.bytes[b];
        if (c == CodePage::first_of_pair && page.rows) {
            if (i + 1 < word.size()) {
                take(page.pair(b, static_cast<uint8_t>(word[i + 1])), 2u);
                ++i;
            } else {
                take(CodePage::none, 1u);
            }
        } else {
            take(c, 1u);
        }
    }
}

// The letters of the book's words in a code page, by script, each as often
// as the text refers to it; and of the bytes past ASCII, how many stand in
// letters of each script.
struct Letters {
    std::array<uint64_t, static_cast<size_t>(Script::count)> by_script{};
    uint64_t ascii = 0;  // of the Latin ones
    std::array<uint64_t, static_cast<size_t>(Script::count)> high_bytes_by_script{};
    uint64_t high_bytes = 0;
    // Ukrainian's own letters (і ї є ґ), of the Cyrillic ones.
    uint64_t ukrainian = 0;
    uint64_t letters() const {
        uint64_t n = 0;
        for (size_t k = 1; k < by_script.size(); ++k) n += by_script[k];
        return n;
    }
};

Letters letters_of(const Document& doc, const std::vector<uint32_t>& counts, const CodePage& page) {
    Letters l;
    const Dictionary& d = doc.dict;
    for (size_t w = 0; w < d.wordp.size(); ++w) {
        const uint64_t n = counts[w];
        if (n == 0) continue;
        const std::string_view word(d.lexicon.data() + d.wordp[w].off, d.wordp[w].len);
        each_character(page, word, [&](uint32_t c, unsigned bytes) {
            const Script s = script_of(c);
            const bool high = c >= 0x80 || bytes == 2;
            l.by_script[static_cast<size_t>(s)] += n;
            if (s == Script::latin && c < 0x80) l.ascii += n;
            if (c == 0x456 || c == 0x457 || c == 0x454 || c == 0x491) l.ukrainian += n;
            // The bytes of the word past ASCII: a pair's are both.
            if (high) {
                l.high_bytes += n * bytes;
                l.high_bytes_by_script[static_cast<size_t>(s)] += n * bytes;
            }
        });
    }
    return l;
}

// The words fewer than this of letters decide nothing.
constexpr uint64_t least_letters = 200;

// The pages that OS/2 wrote Russian and Japanese in, and the scripts their
// bytes past ASCII stand for.
struct Candidate {
    uint32_t number;
    Script first, second;
};
constexpr Candidate candidates[] = {{866, Script::cyrillic, Script::cyrillic}, {942, Script::kana, Script::han}};


}  // namespace

uint32_t header_code_page(const Document& doc) {
    const uint32_t stated = stated_code_page(doc.file);
    return find_code_page(stated) ? stated : 850;
}

uint32_t code_page_of_words(const Document& doc) {
    const uint32_t header = header_code_page(doc);
    const CodePage* page = find_code_page(header);
    if (!page || page->rows) return header;  // a double-byte page fits its Asian text
    const std::vector<uint32_t> counts = word_counts(doc);
    const Letters here = letters_of(doc, counts, *page);
    const uint64_t letters = here.letters();
    // Most letters past ASCII, read as a page of Latin letters: no Latin text.
    const uint64_t accented = letters - here.ascii;
    if (letters < least_letters || here.by_script[static_cast<size_t>(Script::latin)] * 2 < letters ||
        accented * 2 <= letters)
        return header;
    for (const Candidate& c : candidates) {
        if (c.number == header) continue;
        const Letters there = letters_of(doc, counts, *find_code_page(c.number));
        uint64_t in_script = there.high_bytes_by_script[static_cast<size_t>(c.first)];
        if (c.second != c.first) in_script += there.high_bytes_by_script[static_cast<size_t>(c.second)];
        if (there.high_bytes > 0 && in_script * 10 >= there.high_bytes * 9) return c.number;
    }
    return header;
}

namespace {

// The most common short words of the languages that OS/2's Latin pages
// were written in, and only those that one of them alone has in common
// use, as the dictionary holds them (in small letters, ASCII alone: the
// dictionary keeps accented letters as words of their own).
struct Language {
    std::string_view tag;
    uint32_t country;  // the telephone code that the header states for it
    std::array<std::string_view, 12> words;
};
constexpr Language latin_languages[] = {
    {"en", 1, {"the", "and", "of", "to", "is", "that", "this", "with", "you", "are", "for", "be"}},
    {"de", 49, {"der", "die", "und", "das", "ist", "nicht", "mit", "sie", "den", "ein", "eine", "wird"}},
    {"fr", 33, {"les", "et", "des", "est", "une", "pour", "dans", "qui", "sur", "pas", "vous", "du"}},
    {"es", 34, {"el", "los", "las", "para", "una", "por", "con", "del", "como", "este", "puede", "al"}},
    {"it", 39, {"il", "di", "che", "per", "sono", "non", "della", "gli", "nel", "questo", "alla", "viene"}},
    {"nl", 31, {"het", "een", "van", "niet", "voor", "met", "zijn", "wordt", "deze", "ook", "naar", "kunt"}},
    {"sv", 46, {"och", "att", "det", "som", "av", "till", "med", "inte", "eller", "kan", "vid", "har"}},
    {"pt", 351, {"os", "uma", "com", "do", "da", "dos", "em", "um", "ao", "pelo", "seu", "pode"}},
};

// How often the text refers to the words of each language.
std::array<uint64_t, std::size(latin_languages)> language_words(const Document& doc,
                                                                const std::vector<uint32_t>& counts) {
    std::array<uint64_t, std::size(latin_languages)> found{};
    const Dictionary& d = doc.dict;
    std::string lowered;
    for (size_t w = 0; w < d.wordp.size(); ++w) {
        if (counts[w] == 0 || d.wordp[w].len > 8) continue;
        lowered.assign(d.lexicon.data() + d.wordp[w].off, d.wordp[w].len);
        for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        for (size_t k = 0; k < std::size(latin_languages); ++k)
            for (const std::string_view s : latin_languages[k].words)
                if (lowered == s) found[k] += counts[w];
    }
    return found;
}

}  // namespace

std::string_view language_of_words(const Document& doc, const CodePage& page) {
    const std::vector<uint32_t> counts = word_counts(doc);
    const Letters l = letters_of(doc, counts, page);
    const uint64_t letters = l.letters();
    if (letters == 0) return "und";
    auto share = [&](Script s) { return l.by_script[static_cast<size_t>(s)]; };
    const uint64_t cjk = share(Script::kana) + share(Script::han);
    if (share(Script::cyrillic) * 2 > letters) return l.ukrainian * 100 > share(Script::cyrillic) ? "uk" : "ru";
    if (share(Script::greek) * 2 > letters) return "el";
    if (cjk * 2 > letters) return share(Script::kana) * 20 >= cjk ? "ja" : "zh";
    if (share(Script::hangul) * 2 > letters) return "ko";
    if (share(Script::hebrew) * 2 > letters) return "he";
    if (share(Script::arabic) * 2 > letters) return "ar";
    if (share(Script::thai) * 2 > letters) return "th";
    // Latin letters, most of them accented: text of a code page that the
    // tables lack (Chinese in 938), not a Latin language.
    if (share(Script::latin) * 2 <= letters || (share(Script::latin) - l.ascii) * 2 > share(Script::latin))
        return "und";
    const auto found = language_words(doc, counts);
    size_t best = 0, second = 1;
    if (found[second] > found[best]) std::swap(best, second);
    for (size_t k = 2; k < found.size(); ++k) {
        if (found[k] > found[best]) {
            second = best;
            best = k;
        } else if (found[k] > found[second]) {
            second = k;
        }
    }
    constexpr uint64_t least = 5;
    if (found[best] < least) return "und";
    if (found[best] >= 2 * found[second]) return latin_languages[best].tag;
    // A closer call: the country that the header states, where it is one
    // of the two.
    const uint32_t country = stated_country(doc.file);
    if (country == latin_languages[best].country) return latin_languages[best].tag;
    if (country == latin_languages[second].country) return latin_languages[second].tag;
    return "und";
}

}  // namespace ipf
