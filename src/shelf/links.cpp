#include "shelf/links.h"

#include "helpfile/ascii.h"
#include "helpfile/codes.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"

namespace ipf {

namespace {

// Reads the links to other books out of a section's text, with the words
// they show; a link's words end where its end escape, another link or the
// paragraph ends.
struct OtherBookLinks : EscapeConsumer {
    const Dictionary& dict;
    const SectionWordNumbers& numbers;
    std::vector<LinkWords>& found;
    bool open = false;
    uint16_t resource = 0;
    std::string shown;  // the open link's words so far

    uint32_t words(const uint8_t* text, uint32_t i, uint32_t end) {
        if (!open) {
            while (i < end && text[i] < code::first_code) ++i;
            return i;
        }
        if (const uint8_t c = text[i]; c < numbers.count && numbers.number[c] < dict.wordp.size()) {
            const Word w = dict.wordp[numbers.number[c]];
            // Markup's characters are no words (words_key reads markup).
            for (uint32_t k = 0; k < w.len; ++k) {
                const char ch = dict.lexicon[w.off + k];
                shown += ch == '<' || ch == '&' ? ' ' : ch;
            }
            shown += ' ';
        }
        return i + 1;
    }
    void close() {
        if (open) found.push_back({resource, words_key(shown)});
        open = false;
    }
    bool paragraph_end() {
        close();
        return true;
    }
    void space() { shown += ' '; }
    void link(const LinkEscape&) { close(); }
    void link_end() { close(); }
    void footnote_link(uint16_t) { close(); }
    void other_link(const OtherLink& l) {
        close();
        if (l.kind != code::external_link || l.data.size() < 2) return;
        open = true;
        resource = l.data.u16(0);
        shown.clear();
    }
};

}  // namespace

// Words as a link and a heading title are compared: ASCII letters and digits
// in small letters, every other run of bytes one space, and a page's markup
// (tags, character references, Markdown's backslashes) left out. Letters of
// other scripts are left out too: a title holds the bytes of its book's code
// page, a link's words UTF-8.
std::string words_key(std::string_view s) {
    std::string key;
    bool space = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<' || c == '&') {
            const size_t end = s.find(c == '<' ? '>' : ';', i);
            if (end != std::string_view::npos) {
                i = end;
                space = true;
                continue;
            }
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letter || (c >= 'A' && c <= 'Z')) {
            if (space && !key.empty()) key += ' ';
            space = false;
            key += ascii_lower(c);
        } else if (c != '\\') {
            space = true;
        }
    }
    return key;
}

std::vector<LinkWords> links_to_other_books(const Document& doc, const std::vector<uint8_t>& on_page) {
    std::vector<LinkWords> found;
    SectionWordNumbers numbers;
    for (uint32_t h = 0; h < on_page.size(); ++h) {
        if (on_page[h] == 0) continue;
        const HeadingEntry e = doc.decode_entry(h);
        for (unsigned k = 0; k < e.section_count; ++k) {
            if (e.sections[k] >= doc.hdr.section_count) continue;
            const SectionRecord rec = doc.record(e.sections[k]);
            if (!doc.word_numbers_of(rec, numbers)) continue;
            OtherBookLinks reading{{{}}, doc.dict, numbers, found, false, 0, {}};
            read_section_text(rec.text, 0, reading);
            reading.close();
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<Holder> holders_of(const Document& doc, const std::vector<uint8_t>& on_page, uint32_t book) {
    std::vector<Holder> held;
    for (const ResourceEntry& r : read_resources(doc.file))
        if (r.heading < on_page.size() && on_page[r.heading] != 0)
            held.push_back({r.number, book, r.heading, words_key(doc.decode_entry(r.heading).title_text())});
    return held;
}

}  // namespace ipf
