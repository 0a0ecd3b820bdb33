// A heading's sections as the page renderers take them: words, spaces,
// line and paragraph ends, indentation, no-space regions and hypertext
// links, told as they come. The plain text's decoder lays out lines
// itself; the renderers leave the layout to the format.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"

namespace ipf {

// Marks the sections of a list as written, as the text conversion does.
inline void mark_sections(const Document& doc, RunState& run, std::span<const uint16_t> list) {
    for (const uint16_t s : list)
        if (take_section(doc, run, s) && !doc.words_valid(doc.record(s))) return;
}

// What the page renderers read of a help file beyond its text, read once
// for the page.
struct Book {
    Book(const Document& d, const OtherBooks* other)
        : doc(d),
          other_books(other),
          fixed_pitch(fixed_pitch_fonts(d.file)),
          resources(read_resources(d.file)),
          pictures_at(pictures_base(d.file)) {}
    const Document& doc;
    const OtherBooks* other_books;  // where links to other help files lead; null: nowhere
    const std::vector<bool> fixed_pitch;        // by font number
    const std::vector<ResourceEntry> resources;  // by resource number
    const uint32_t pictures_at;
};

namespace page_events {

// The section reader's codes as a renderer's events. The automatic space
// after a word is a space event, except in a no-space region.
template <class Out>
struct Reading : SectionConsumer {
    const Book& book;
    const SectionWordNumbers& numbers;
    Out& out;
    bool& in_nospace;
    bool auto_space = true;  // each section begins with it on

    // One word at a time.
    uint32_t words(const uint8_t* bytes, uint32_t i, uint32_t) {
        // A word reference with no word-table entry adds nothing.
        if (const uint8_t c = bytes[i]; c < numbers.count) {
            out.word(numbers.number[c]);
            if (auto_space && !in_nospace) out.space();
        }
        return i + 1;
    }
    bool paragraph_end() {
        out.paragraph_end();
        auto_space = true;
        return true;
    }
    bool line_end() {
        out.line_end();
        auto_space = true;
        return true;
    }
    void toggle_space() { auto_space = !auto_space; }
    void space() { out.space(); }
    void lines_begin(uint8_t alignment) { out.lines_begin(alignment); }
    void lines_end() { out.lines_end(); }
    void margin(unsigned n) { out.margin(n); }
    void nospace(bool on) {
        in_nospace = on;
        out.nospace(on);
    }
    void link(const LinkEscape& l) {
        if (l.automatic)
            out.automatic_link(l.heading);
        else
            out.link_start(l.heading);
    }
    void footnote_link(uint16_t heading) { out.footnote_link(heading); }
    void other_link(const OtherLink& l) {
        if (l.kind == code::resource_link) {
            out.link_start(static_cast<uint32_t>(heading_of_resource(book.resources, l.data.u16(0))));
        } else if (l.kind == code::external_link) {
            out.external_link(l.data.u16(0));
        } else {
            // A link to another file by its name, and the launch of a
            // program: their words, and nothing to follow.
            out.link_start(0xFFFFFFFFu);
        }
    }
    void link_end() { out.link_end(); }
    void style(uint8_t n) { out.style(n); }
    void colour_phrase(uint8_t n) { out.colour_phrase(n); }
    void foreground(uint8_t c) { out.foreground(c); }
    void background(uint8_t c) { out.background(c); }
    void font(uint8_t i) { out.fixed_pitch(i < book.fixed_pitch.size() && book.fixed_pitch[i]); }
    void column(uint8_t n, bool if_passed) { out.column(n, if_passed); }
    void picture(uint8_t flags, uint32_t offset) { out.picture(flags, offset); }
    void linked_picture(uint8_t flags, uint32_t offset) { out.linked_picture(flags, offset); }
    void picture_area(const PictureArea& a) { out.picture_area(a); }
    void linked_picture_end() { out.linked_picture_end(); }
};

}  // namespace page_events

// Reads the sections of a list in order and tells out of what they hold:
//   word(d)            the dictionary's word number d
//   space()            a space: one that the text asks for, or the
//                      automatic space after a word
//   line_end()         the line ends (code 253 and the line-break escape)
//   paragraph_end()    the paragraph ends (code 250)
//   margin(n)          the indentation is n from here on
//   nospace(on)        a region whose spaces and line ends are as written
//                      begins (true) or ends (false)
//   link_start(h)      the words of a link to heading h (counted from 0) begin
//                      (a link by resource number, resolved; a heading
//                      past the last for a link that cannot be followed)
//   footnote_link(h)   the words of a link to footnote heading h begin
//   external_link(r)   the words of a link to resource r of another file
//   link_end()         they end
//   automatic_link(h)  heading h opens beside this one
//   style(n), colour_phrase(n), foreground(c), background(c)
//                      emphasis and colour, 0 for none
//   fixed_pitch(on)    the font is fixed-pitch, or not
//   lines_begin(a), lines_end()
//                      a block of lines kept as written, alignment a
//   column(n, if_passed)  a definition's term ends
//   picture(flags, offset)  a picture
//   linked_picture(flags, offset), picture_area(a)..., linked_picture_end()
//                      a picture whose areas link, and its areas
// A list stops, as in the text, at a section whose word table names a word
// outside the dictionary.
template <class Out>
void read_sections(const Book& book, std::span<const uint16_t> list, SectionWordNumbers& words, Out& out) {
    const Document& doc = book.doc;
    bool nospace = false;
    for (const uint16_t s : list) {
        if (s >= doc.hdr.section_count) continue;
        const SectionRecord rec = doc.record(s);
        if (!doc.word_numbers_of(rec, words)) return;
        page_events::Reading<Out> reading{{}, book, words, out, nospace};
        read_section_text(rec.text, 0, reading);
    }
}

}  // namespace ipf
