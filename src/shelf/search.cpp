#include "shelf/search.h"

#include <algorithm>
#include <cstring>

#include "markup/characters.h"

namespace ipf {

namespace {

// A snippet is cut at about this many bytes: at the last space before, or
// inside a word as long, never inside a character, and with an ellipsis.
constexpr size_t snippet_length = 160;

// The small letter of a capital of the scripts that the code pages hold:
// Latin (with the letters of Latin-1 and of Latin Extended-A), Greek and
// Cyrillic; any other character as it is. The library page's script lowers
// a query by the same table.
uint32_t small_letter(uint32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;  // no pair of its own
        if (c == 0x178) return 0xFF;
        const bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return (c % 2 == 1) == odd_capitals ? c + 1 : c;
    }
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c == 0x490) return 0x491;
    return c;
}

// A word in UTF-8, its capitals in small letters (see small_letter); bytes
// that are not UTF-8 are kept as they are.
void lower_letters(std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        uint32_t c = b;
        size_t n = 1;
        if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            c = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if (b >= 0x80) {
            out += s[i++];
            continue;
        }
        c = small_letter(c);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        i += n;
    }
    s = std::move(out);
}

// The length of s cut to at most n bytes, never inside a character of
// UTF-8.
size_t whole_characters(std::string_view s, size_t n) {
    if (n >= s.size()) return s.size();
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Whether a byte belongs to a word: a letter, a digit, an underscore, or any
// byte of a character past ASCII.
bool word_byte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

void json_string(std::string& out, const std::string& s) {
    out += '"';
    size_t plain = 0;  // the start of the run of bytes that go as they are
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\' && c != '<') continue;
        out.append(s, plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += "\\u003c";  // never "</script>" in a script
        }
    }
    out.append(s, plain, s.size() - plain);
    out += '"';
}

}  // namespace

std::string search_words_of(const std::string& text) {
    std::string words, word;
    auto end = [&] {
        if (word.empty()) return;
        lower_letters(word);
        if (!words.empty()) words += ' ';
        words += word;
        word.clear();
    };
    for (const char c : text) {
        if (word_byte(c))
            word += c;
        else
            end();
    }
    end();
    return words;
}

bool SearchCollector::write(const char* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (in_tag_) {
            // A tag, whose attributes (a picture's data above all) may be
            // long: only its start is kept.
            const void* close = std::memchr(data + i, '>', len - i);
            const size_t end = close ? static_cast<size_t>(static_cast<const char*>(close) - data) : len;
            if (tag_.size() < 512) tag_.append(data + i, std::min(end - i, 512 - tag_.size()));
            i = end;
            if (close) {
                in_tag_ = false;
                tag_ends();
            }
            continue;
        }
        const char c = data[i];
        if (c == '<') {
            in_tag_ = true;
            tag_.clear();
        } else if (in_entity_) {
            if (c == ';') {
                in_entity_ = false;
                const char known = html_reference_character(entity_);
                const char decoded = known != 0 ? known : ' ';
                text(&decoded, 1);
            } else if (entity_.size() < 8) {
                entity_ += c;
            }
        } else if (c == '&') {
            in_entity_ = true;
            entity_.clear();
        } else {
            size_t end = i + 1;
            while (end < len && data[end] != '<' && data[end] != '&') ++end;
            text(data + i, end - i);
            i = end - 1;
        }
    }
    return true;
}

void SearchCollector::tag_ends() {
    auto named = [&](const char* name) {
        const size_t n = std::char_traits<char>::length(name);
        return tag_.compare(0, n, name) == 0 && (tag_.size() == n || tag_[n] == ' ');
    };
    // The page's own lines of navigation ("↩ Back", "→ a heading") are
    // not the book's text.
    if (named("p") && (tag_.find("class=\"back\"") != std::string::npos || tag_.find("class=\"auto\"") != std::string::npos)) {
        ++skipping_;
        in_navigation_line_ = true;
        return;
    }
    if (named("/p") && in_navigation_line_) {
        in_navigation_line_ = false;
        if (skipping_ > 0) --skipping_;
        return;
    }
    // A definition's term and its description stand apart on the page,
    // with no space between them in the markup.
    if (named("span")) {
        if (term_depth_ > 0) ++term_depth_;
        else if (tag_.find("class=\"term\"") != std::string::npos) term_depth_ = 1;
        return;
    }
    if (named("/span")) {
        if (term_depth_ > 0 && --term_depth_ == 0) text(" ", 1);
        return;
    }
    if (named("nav") || named("style") || named("title") || named("section")) {
        ++skipping_;
        return;
    }
    if (named("/nav") || named("/style") || named("/title")) {
        if (skipping_ > 0) --skipping_;
        return;
    }
    // A heading or a footnote begins an entry.
    const bool heading = tag_.size() >= 2 && tag_[0] == 'h' && tag_[1] >= '1' && tag_[1] <= '6';
    if ((heading || named("aside")) && skipping_ == 0) {
        const size_t at = tag_.find(" id=\"");
        if (at == std::string::npos) return;
        const size_t end = tag_.find('"', at + 5);
        word_ends();
        entry_ends();
        // A footnote has no title of its own.
        entries_.push_back({tag_.substr(at + 5, end - at - 5), heading ? "" : "Footnote", {}, {}});
        in_title_ = heading;
        return;
    }
    if (tag_.size() == 3 && tag_[0] == '/' && tag_[1] == 'h' && tag_[2] >= '1' && tag_[2] <= '6') in_title_ = false;
    // Tags part words, as a line break or a new paragraph does.
    if (named("br") || named("/p") || named("/pre") || named("/li") || named("/h1") || named("/h2") ||
        named("/h3") || named("/h4") || named("/h5") || named("/h6"))
        text(" ", 1);
}

void SearchCollector::text(const char* p, size_t n) {
    if (skipping_ > 0 || entries_.empty()) return;
    SearchEntry& e = entries_.back();
    if (in_title_) {
        e.title.append(p, n);
    } else {
        for (size_t i = 0; i < n && e.snippet.size() <= snippet_length; ++i) {
            const bool blank = p[i] == ' ' || p[i] == '\n';
            if (!(blank && (e.snippet.empty() || e.snippet.back() == ' '))) e.snippet += blank ? ' ' : p[i];
        }
    }
    for (size_t i = 0; i < n;) {
        if (!word_byte(p[i])) {
            word_ends();
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && word_byte(p[end])) ++end;
        // A word is kept to its first 64 bytes, in whole characters.
        if (word_.size() < 64) {
            const std::string_view rest(p + i, end - i);
            word_.append(rest.substr(0, whole_characters(rest, 64 - word_.size())));
        }
        i = end;
    }
}

void SearchCollector::word_ends() {
    if (!word_.empty() && !entries_.empty()) {
        lower_letters(word_);
        all_words_ += word_;
        all_words_ += ' ';
    }
    word_.clear();
}

void SearchCollector::entry_ends() {
    if (entries_.empty()) return;
    size_t count = 0;
    for (const char c : all_words_) count += c == ' ';
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, {});
    std::string& out = entries_.back().words;
    for (size_t from = 0, space; (space = all_words_.find(' ', from)) != std::string::npos; from = space + 1) {
        const std::string_view w(all_words_.data() + from, space - from);
        uint32_t h = 2166136261u;
        for (const char c : w) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        size_t at = h & (size - 1);
        while (!slots_[at].empty() && slots_[at] != w) at = (at + 1) & (size - 1);
        if (!slots_[at].empty()) continue;
        slots_[at] = w;
        if (!out.empty()) out += ' ';
        out += w;
    }
    all_words_.clear();
}

std::vector<SearchEntry> SearchCollector::take() {
    word_ends();
    entry_ends();
    for (SearchEntry& e : entries_) {
        if (e.snippet.size() > snippet_length) {
            size_t cut = e.snippet.rfind(' ', snippet_length);
            if (cut == std::string::npos || cut < snippet_length / 2) cut = whole_characters(e.snippet, snippet_length);
            e.snippet.resize(cut);
            while (!e.snippet.empty() && e.snippet.back() == ' ') e.snippet.pop_back();
            e.snippet += "\xE2\x80\xA6";  // …
        }
        while (!e.snippet.empty() && e.snippet.back() == ' ') e.snippet.pop_back();
    }
    std::vector<SearchEntry> all = std::move(entries_);
    entries_.clear();
    return all;
}

std::string headings_json(const std::vector<SearchEntry>& entries) {
    std::string s = "[";
    for (const SearchEntry& e : entries) {
        s += "\n[";
        json_string(s, e.id);
        s += ',';
        json_string(s, e.title);
        s += ',';
        json_string(s, e.snippet);
        s += ',';
        json_string(s, e.words);
        s += "],";
    }
    s += "]";
    return s;
}

std::string search_script(const std::vector<SearchBook>& books) {
    std::string s = "// The search index of this library, which index.html reads: every book's\n"
                    "// title, page and headings (id, title, the start of the text, the words).\n"
                    "var IPFTEXT_LIBRARY = {books: [\n";
    for (const SearchBook& b : books) {
        s += '[';
        json_string(s, b.title);
        s += ',';
        json_string(s, b.page);
        s += ',';
        s += b.headings;
        s += "],\n";
    }
    s += "]};\n";
    return s;
}

}  // namespace ipf
