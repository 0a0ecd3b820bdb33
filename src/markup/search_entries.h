// What a library's search knows of each heading and footnote of a page:
// read from the sections of the page's plan as the page is written, beside
// its renderer, as the words, spaces and breaks that the text is made of.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helpfile/section_reader.h"
#include "markup/book.h"
#include "markup/characters.h"

namespace ipf {

// A heading of a page, or a footnote, as the search finds it.
struct SearchEntry {
    std::string id;       // its id on the page
    std::string title;    // in UTF-8; "Footnote" for a footnote
    std::string snippet;  // the start of its text
    std::string words;    // the distinct words of its title and text, in small letters, space-separated
};

// Text in UTF-8, the capitals of Latin (Latin-1 and Latin Extended-A),
// Greek and Cyrillic in small letters, as the library page's script lowers
// a query; other characters, and bytes that are not UTF-8, as they are.
void lower_letters(std::string& s);

// Reads the writes of a page (render_writes) into search entries: each
// heading and footnote an entry, its text the words of its sections, with
// a space wherever the page parts words (a space, a line's or paragraph's
// end, a block, a definition's term). The page's own lines (links to the
// headings beside, a footnote's way back, the reasons of pictures that
// cannot be shown) are not the book's text.
class SearchReader : public SectionConsumer {
public:
    // tables: the page's code page without escaping.
    SearchReader(const Book& book, const MarkupTables& tables, std::vector<SearchEntry>& entries)
        : book_(book), tables_(tables), entries_(entries) {}

    // What render_writes tells.
    void heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                 bool title_in_file_bytes = true);
    void begin_footnote(uint32_t heading);
    void end_footnote(uint32_t) { gap(); }
    void start_text() {
        gap();
        nospace_ = false;
    }
    void end_text() { gap(); }
    void read_sections(std::span<const uint16_t> list, SectionWordNumbers& numbers);
    // The entries, once every write is read.
    void finish();

    // What the section reader tells.
    void section_begins() { auto_space_ = true; }
    uint32_t words(const uint8_t* bytes, uint32_t i, uint32_t end);
    void toggle_space() { auto_space_ = !auto_space_; }
    void space() { gap(); }
    bool line_end() {
        gap();
        auto_space_ = true;
        return true;
    }
    bool paragraph_end() { return line_end(); }
    void lines_begin(uint8_t) { gap(); }
    void lines_end() { gap(); }
    void margin(unsigned) { gap(); }
    void column(uint8_t, bool) { gap(); }
    void nospace(bool on) {
        gap();
        nospace_ = on;
    }
    void link(const LinkEscape& l) {
        if (l.automatic) gap();
    }
    void link_end() {}
    void picture(uint8_t flags, uint32_t) {
        if ((flags & 0x10) == 0) gap();  // a picture in a line parts no words
    }
    void linked_picture(uint8_t flags, uint32_t offset) { picture(flags, offset); }

private:
    // Text of the entry: its title's, or its body's.
    void text(std::string_view s);
    void gap() { text(" "); }
    void word_ends();
    void entry_ends();

    const Book& book_;
    const MarkupTables& tables_;
    std::vector<SearchEntry>& entries_;
    const SectionWordNumbers* numbers_ = nullptr;
    bool auto_space_ = true;
    bool nospace_ = false;
    bool in_title_ = false;
    std::string word_;
    std::string all_words_;  // the entry's words so far, each followed by a space
    std::vector<std::string_view> slots_;  // a hash table of the distinct words
};

}  // namespace ipf
