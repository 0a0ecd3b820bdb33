// What a page holds, planned before it is written: its headings and orphan
// sections in order, with their places in the contents tree, what each
// costs to render, its footnotes' back-links, its pictures and its index.
// The HTML page, the Markdown document and the e-book are written from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "helpfile/tables.h"
#include "markup/book.h"
#include "markup/characters.h"
#include "markup/pictures.h"
#include "text/codepages.h"

namespace ipf {

// A top-level write of the page: a heading with its text, or an orphan
// section.
struct PageWrite {
    uint32_t number;   // the heading, or the section
    bool heading;
    bool first_orphan; // the orphan sections' own heading comes before it
    uint64_t text_bytes;  // its encoded text: what rendering it costs
    // Its heading's depth in the contents tree, from 1: under the nearest
    // heading before it of a lower level that the contents show.
    unsigned depth = 1;
    // The contents show it: not a footnote, nor a heading the file hides
    // from them.
    bool in_contents = true;
    bool footnote = false;
    uint64_t picture_bytes = 0;  // of text_bytes, what the rows of its pictures cost
};

// The orphan sections' heading, and the index's.
inline constexpr std::string_view orphans_id = "orphans";
inline constexpr std::string_view orphans_title = "Text outside the headings";
inline constexpr std::string_view index_id = "index";
inline constexpr std::string_view index_title = "Index";
// The title of a book that names none and has no heading.
inline constexpr std::string_view untitled_title = "Help file";

// Which headings the page of these settings holds: 1 for each, by number.
std::vector<uint8_t> headings_on_page(const Document& doc, const Settings& settings);

// The code page that pages decode from: the one the settings name, 850
// for 0.
const CodePage& page_code_page(const Settings& settings);

struct PagePlan {
    // Plans the page of these settings; with a side output, its pictures
    // are to be files of it, up to most_picture_files distinct ones. May
    // throw std::bad_alloc.
    PagePlan(const Book& book, const Settings& settings, SideOutput* picture_files,
             uint32_t most_picture_files = UINT32_MAX);

    std::vector<PageWrite> writes;
    std::vector<uint8_t> on_page;  // by heading: 1 for those the page holds, 2 for its footnotes
    // By heading: the heading, from 1, that holds the first link to it
    // (a footnote links back to it); 0 for none.
    std::vector<uint32_t> referenced_from;
    PagePictures pictures;
    std::vector<IndexEntry> index;
    uint32_t next = 0;      // batch mode's next heading
    size_t work_bytes = 0;  // what the page costs to render: at least the file's size
};

// The book's own title, or else its first heading's, in the file's bytes.
std::string_view page_title(const Book& book, const PagePlan& plan, HeadingEntry& first_entry);

// Renders writes [from, to) of the page with `writer`.
template <class Page>
void render_writes(const Book& book, const Settings& o, const PageWrite* from, const PageWrite* to,
                   SectionWordNumbers& words, Page& writer) {
    for (const PageWrite* w = from; w != to; ++w) {
        if (w->heading) {
            const HeadingEntry e = book.doc.decode_entry(w->number);
            if (w->footnote)
                writer.begin_footnote(w->number);
            else
                writer.heading(heading_id(w->number), w->depth, e.level(), e.title_text());
            // The listing is the headings alone.
            if (o.mode != Mode::listing)
                writer.read_sections(std::span(e.sections.data(), e.section_count), words);
            if (w->footnote) writer.end_footnote(w->number);
        } else {
            if (w->first_orphan) writer.heading(orphans_id, 1, 1, orphans_title, false);
            writer.start_text();
            const uint16_t section = static_cast<uint16_t>(w->number);
            writer.read_sections(std::span(&section, 1), words);
        }
        writer.end_text();
    }
}

}  // namespace ipf
