// A heading's sections read for a format that a reader navigates (HTML,
// Markdown): words, spaces, line and paragraph ends, indentation, no-space
// regions and hypertext links, told as they come. The plain text's decoder
// lays out lines itself; this one leaves the layout to the format.
#pragma once

#include <cstdint>
#include <span>

#include "helpfile/codes.h"
#include "helpfile/helpfile.h"

namespace ipf {

// Marks the sections of a list as written, as the text conversion does: a
// number past the section table names none, and a section whose word table
// names a word outside the dictionary is marked, then ends the list.
inline void mark_sections(const Document& doc, RunState& run, std::span<const uint16_t> list) {
    for (const uint16_t s : list) {
        if (s >= doc.hdr.no_of_sections) continue;
        run.sects[s] = 0;
        if (!doc.words_valid(doc.record(s))) return;
    }
}

// Reads the sections of a list in order and tells out of what they hold:
//   word(d)            the dictionary's word number d
//   space()            a space: one that the text asks for, or the
//                      automatic space after a word
//   line_end()         the line ends (codes 253 and the line-break escape)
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
        if (s >= doc.hdr.no_of_sections) continue;
        const SectionRecord rec = doc.record(s);
        if (!doc.word_numbers_of(rec, words)) return;
        const ByteView text = rec.text;
        const uint8_t* bytes = text.data();
        const uint64_t end = text.size();
        // Each section begins with the automatic space on.
        bool autospace_on = true;
        for (uint64_t i = 0; i < end; ++i) {
            const uint8_t c = bytes[i];
            if (c < code::first_code) {
                // A word reference with no word-table entry adds nothing.
                if (c < words.count) {
                    out.word(words.number[c]);
                    if (autospace_on && !nospace) out.space();
                }
                continue;
            }
            switch (c) {
                case code::para:
                    out.paragraph_end();
                    autospace_on = true;
                    break;
                case code::line:
                    out.line_end();
                    autospace_on = true;
                    break;
                case code::toggle:
                    autospace_on = !autospace_on;
                    break;
                case code::space:
                    out.space();
                    break;
                case code::escape: {
                    const uint8_t len = text.u8(i + 1);
                    const uint8_t kind = text.u8(i + 2);
                    auto is = [&](code::Escape e) { return len == e.len && kind == e.code; };
                    if (is(code::line_break)) {
                        out.line_end();
                    } else if (is(code::margin)) {
                        out.margin(text.u8(i + 3));
                    } else if (is(code::nospace_on)) {
                        nospace = true;
                        out.nospace(true);
                    } else if (is(code::nospace_off)) {
                        nospace = false;
                        out.nospace(false);
                    } else if (kind == code::link.code && len >= code::link_words_least_len) {
                        out.link_start(text.u16(i + 3));
                    } else if (is(code::link_end)) {
                        out.link_end();
                    }
                    // Every escape is passed over by its length, 0 and 1 included.
                    i += len;
                    break;
                }
                default:  // code::nop
                    break;
            }
        }
    }
}

}  // namespace ipf
