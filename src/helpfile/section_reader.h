// The one reading of a section's encoded text: which bytes are word
// references, which are codes, and what each escape that this program
// reads holds. The plain text's decoder and the page renderers both read
// through it, each with a consumer of its own; where they take an escape
// differently, the difference is written here, in what the escape tells.
#pragma once

#include <cstdint>

#include "helpfile/bytes.h"
#include "helpfile/codes.h"
#include "helpfile/helpfile.h"

namespace ipf {

// A link escape: any escape of the link's code with a length of 4 or more.
struct LinkEscape {
    uint16_t heading;  // the target, counted from 0
    // Pages make every link escape a link, whose words run up to the
    // link's end escape. Plain text reads only the escape of the full
    // length, for inline expansion: it names the heading to expand, and
    // asks for the expansion when its flag byte is link_expand.
    bool full_length;
    bool asks_expansion;
};

// Reads a section's text from byte `at` on, and tells the consumer what it
// meets, in order:
//   words(bytes, i, end)  a word reference at bytes[i]; the consumer takes
//                         it, and as many bytes after it as it likes of
//                         word references and toggles of the automatic
//                         space (each as toggle_space would take it), and
//                         returns the first byte it did not take
//   paragraph_end()       code 250; returns false to stop reading after it
//   line_end()            code 253; the same
//   toggle_space()        code 252: the automatic space off, or on again
//   space()               code 254: one space
//   line_break()          the line-break escape
//   margin(n)             the margin escape: the indentation is n from here
//   nospace(on)           the escapes that begin (true) and end (false) a
//                         region whose spaces and line ends are as written
//   link(l)               a link escape
//   link_end()            the escape that ends a link's words
// Code 251 and every other escape are passed over, each escape by its
// length, 0 and 1 included. Returns where reading stopped: the end of the
// text, or the byte after the code whose event asked to stop.
template <class Consumer>
inline uint32_t read_section_text(ByteView text, uint32_t at, Consumer& out) {
    const uint8_t* bytes = text.data();
    const uint32_t end = static_cast<uint32_t>(text.size());
    uint32_t i = at;
    while (i < end) {
        const uint8_t c = bytes[i];
        if (c < code::first_code) {
            i = out.words(bytes, i, end);
            continue;
        }
        switch (c) {
            case code::para:
                if (!out.paragraph_end()) return i + 1;
                break;
            case code::line:
                if (!out.line_end()) return i + 1;
                break;
            case code::nop:
                break;
            case code::toggle:
                out.toggle_space();
                break;
            case code::space:
                out.space();
                break;
            default: {  // code::escape
                // The escape's bytes past the end of the text read as 0.
                const uint8_t len = text.u8(uint64_t{i} + 1);
                const uint8_t kind = text.u8(uint64_t{i} + 2);
                auto is = [&](code::Escape e) { return len == e.len && kind == e.code; };
                if (is(code::line_break)) {
                    out.line_break();
                } else if (is(code::margin)) {
                    out.margin(text.u8(uint64_t{i} + 3));
                } else if (is(code::nospace_on)) {
                    out.nospace(true);
                } else if (is(code::nospace_off)) {
                    out.nospace(false);
                } else if (kind == code::link.code && len >= code::link_words_least_len) {
                    const bool full = len == code::link.len;
                    out.link(LinkEscape{text.u16(uint64_t{i} + 3), full,
                                        full && text.u8(uint64_t{i} + 5) == code::link_expand});
                } else if (is(code::link_end)) {
                    out.link_end();
                }
                i += len;
            }
        }
        ++i;
    }
    return end;
}

// Whether the number s of a section list names a section to read: a number
// past the section table names none, and is passed over. A section to read
// is marked written before anything of it is read, so that one whose
// reading is abandoned (its word table names a word outside the
// dictionary, which ends the list) still counts as written.
inline bool take_section(const Document& doc, RunState& run, uint32_t s) {
    if (s >= doc.hdr.section_count) return false;
    run.sections_left[s] = 0;
    return true;
}

}  // namespace ipf
