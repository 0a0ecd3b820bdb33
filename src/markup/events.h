// A heading's sections as the page renderers take them: words, spaces,
// line and paragraph ends, indentation, no-space regions and hypertext
// links, told as they come. The plain text's decoder lays out lines
// itself; the renderers leave the layout to the format.
#pragma once

#include <cstdint>
#include <span>

#include "helpfile/helpfile.h"
#include "helpfile/section_reader.h"

namespace ipf {

// Marks the sections of a list as written, as the text conversion does.
inline void mark_sections(const Document& doc, RunState& run, std::span<const uint16_t> list) {
    for (const uint16_t s : list)
        if (take_section(doc, run, s) && !doc.words_valid(doc.record(s))) return;
}

namespace page_events {

// The section reader's codes as a renderer's events. The automatic space
// after a word is a space event, except in a no-space region.
template <class Out>
struct Reading {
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
    void line_break() { out.line_end(); }
    void margin(unsigned n) { out.margin(n); }
    void nospace(bool on) {
        in_nospace = on;
        out.nospace(on);
    }
    void link(const LinkEscape& l) { out.link_start(l.heading); }
    void link_end() { out.link_end(); }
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
//   link_end()         they end
// A list stops, as in the text, at a section whose word table names a word
// outside the dictionary.
template <class Out>
void read_sections(const Document& doc, std::span<const uint16_t> list, SectionWordNumbers& words, Out& out) {
    bool nospace = false;
    for (const uint16_t s : list) {
        if (s >= doc.hdr.section_count) continue;
        const SectionRecord rec = doc.record(s);
        if (!doc.word_numbers_of(rec, words)) return;
        page_events::Reading<Out> reading{words, out, nospace};
        read_section_text(rec.text, 0, reading);
    }
}

}  // namespace ipf
