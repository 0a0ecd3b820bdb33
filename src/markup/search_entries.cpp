#include "markup/search_entries.h"

#include <algorithm>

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

}  // namespace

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

void SearchReader::heading(std::string_view id, unsigned, unsigned, std::string_view title, bool title_in_file_bytes) {
    word_ends();
    entry_ends();
    entries_.push_back({std::string(id), {}, {}, {}});
    nospace_ = false;
    in_title_ = true;
    if (title.empty()) {
        text(id);
    } else if (title_in_file_bytes) {
        MarkupBuffer decoded;
        tables_.text_chars.append(decoded, title.data(), title.size());
        text(decoded.view(0));
    } else {
        text(title);
    }
    in_title_ = false;
    gap();
}

void SearchReader::begin_footnote(uint32_t heading) {
    word_ends();
    entry_ends();
    // A footnote has no title of its own.
    entries_.push_back({heading_id(heading), "Footnote", {}, {}});
    nospace_ = false;
}

void SearchReader::read_sections(std::span<const uint16_t> list, SectionWordNumbers& numbers) {
    numbers_ = &numbers;
    read_section_list(book_.doc, list, numbers, *this);
}

uint32_t SearchReader::words(const uint8_t* bytes, uint32_t i, uint32_t) {
    if (const uint8_t c = bytes[i]; c < numbers_->count) {
        text(tables_.text_words[numbers_->number[c]]);
        if (auto_space_ && !nospace_) gap();
    }
    return i + 1;
}

void SearchReader::text(std::string_view s) {
    if (entries_.empty()) return;
    SearchEntry& e = entries_.back();
    const char* p = s.data();
    const size_t n = s.size();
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

void SearchReader::word_ends() {
    if (!word_.empty() && !entries_.empty()) {
        lower_letters(word_);
        all_words_ += word_;
        all_words_ += ' ';
    }
    word_.clear();
}

void SearchReader::entry_ends() {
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

void SearchReader::finish() {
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
}

}  // namespace ipf
