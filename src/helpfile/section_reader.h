// The one reading of a section's encoded text: which bytes are word
// references, which are codes, and what each escape that this program
// reads holds. The plain text's decoder and the page renderers both read
// through it, each with a consumer of its own; where they take an escape
// differently, the difference is written here, in what the escape tells.
#pragma once

#include <cstdint>
#include <span>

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
    // The target opens beside the heading; the link has no words.
    bool automatic;
};

// A link of another kind, whose words also end at the link's end escape:
// its code and the data bytes after the code.
struct OtherLink {
    uint8_t kind;  // code::resource_link, external_link, file_link or launch
    ByteView data;
};

// A part of a picture whose areas link, an escape of code 0F each: the
// picture first, then the areas, each an escape of its own.
struct PictureArea {
    enum class Kind : uint8_t { heading, footnote, launch };
    Kind kind;
    uint16_t target;  // the heading, or the footnote's heading; 0 for a launch
    // A rectangle in the picture's pixels, counted from its bottom-left
    // corner as the system draws; whole is the whole picture.
    bool whole;
    uint16_t x, y, width, height;
};

namespace hypergraphic_part {
inline constexpr uint8_t picture = 0;    // flags, u32 offset: as a picture escape's
inline constexpr uint8_t rectangle = 1;  // u16 heading, u16 x, y, width, height
inline constexpr uint8_t whole_to_heading = 4, whole_to_footnote = 5;  // u16 heading
inline constexpr uint8_t launch = 7;     // u8 length, a program and its arguments
}  // namespace hypergraphic_part

// What every consumer takes alike: the codes that only pages read, passed
// over. A consumer derives from it and hides what it reads.
struct SectionConsumer {
    void centre() {}
    void lines_end() {}
    void style(uint8_t) {}
    void colour_phrase(uint8_t) {}
    void foreground(uint8_t) {}
    void background(uint8_t) {}
    void font(uint8_t) {}
    void column(uint8_t, bool) {}
    void note() {}
    void picture(uint8_t, uint32_t) {}
    void linked_picture(uint8_t, uint32_t) {}
    void picture_area(const PictureArea&) {}
    void linked_picture_end() {}
    void footnote_link(uint16_t) {}
    void other_link(const OtherLink&) {}
};

// A consumer that reads none of the text itself: words passed over, and
// the codes and escapes that shape lines taken and let go. One that looks
// for some escapes alone (links, pictures) derives from it.
struct EscapeConsumer : SectionConsumer {
    uint32_t words(const uint8_t* text, uint32_t i, uint32_t end) {
        while (i < end && text[i] < code::first_code) ++i;
        return i;
    }
    bool paragraph_end() { return true; }
    bool line_end() { return true; }
    void toggle_space() {}
    void space() {}
    void lines_begin(uint8_t) {}
    void margin(unsigned) {}
    void nospace(bool) {}
    void link(const LinkEscape&) {}
    void link_end() {}
};

// Reads the areas of a linked picture: the escapes of code 0F from byte
// `at` on, up to the first other byte or the next picture. Parts of other
// kinds are passed over. Returns the byte after them.
template <class Consumer>
inline uint32_t read_picture_areas(ByteView text, uint32_t at, Consumer& out) {
    namespace part = hypergraphic_part;
    uint64_t i = at;
    while (i + 3 <= text.size() && text.u8(i) == code::escape && text.u8(i + 2) == code::hypergraphic) {
        const uint8_t len = text.u8(i + 1);
        const uint8_t kind = text.u8(i + 3);
        if (len < 3 || kind == part::picture) break;
        const uint16_t target = text.u16(i + 4);
        if (kind == part::rectangle && len >= 13) {
            out.picture_area(PictureArea{PictureArea::Kind::heading, target, false, text.u16(i + 6), text.u16(i + 8),
                                         text.u16(i + 10), text.u16(i + 12)});
        } else if ((kind == part::whole_to_heading || kind == part::whole_to_footnote) && len >= 5) {
            out.picture_area(PictureArea{kind == part::whole_to_heading ? PictureArea::Kind::heading
                                                                          : PictureArea::Kind::footnote,
                                         target, true, 0, 0, 0, 0});
        } else if (kind == part::launch) {
            out.picture_area(PictureArea{PictureArea::Kind::launch, 0, true, 0, 0, 0, 0});
        }
        i += 1u + len;
    }
    return static_cast<uint32_t>(i < text.size() ? i : text.size());
}

// Reads a linked picture: the escape at `at` and the areas after it.
// (Rare, and kept out of the loop below, whose speed depends on what the
// compiler inlines into it.)
template <class Consumer>
[[gnu::noinline]] uint32_t read_linked_picture(ByteView text, uint32_t at, Consumer& out) {
    out.linked_picture(text.u8(uint64_t{at} + 4), text.u32(uint64_t{at} + 5));
    const uint32_t end = read_picture_areas(text, at + text.u8(uint64_t{at} + 1) + 1, out);
    out.linked_picture_end();
    return end;
}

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
//   centre()              code 251: the line is centred
//   lines_begin(a)        a block of lines kept as written begins, with
//                         alignment a (plain text: a line break)
//   lines_end()           it ends
//   margin(n)             the margin escape: the indentation is n from here
//   nospace(on)           the escapes that begin (true) and end (false) a
//                         region whose spaces and line ends are as written
//   link(l)               a link escape to a heading
//   footnote_link(h)      a link to the footnote heading h
//   other_link(l)         a link by resource number, to another file, or
//                         the launch of a program
//   link_end()            the escape that ends a link's words
//   style(n), colour_phrase(n), foreground(c), background(c), font(i)
//                         emphasis, colour and font, each 0 for none
//   column(n, if_passed)  a definition's term ends; its description
//                         begins at n, on a new line always, or only when
//                         the term passed n
//   note()                the margin is set where the text stands
//   picture(flags, offset)  a picture
//   linked_picture(flags, offset), picture_area(a)..., linked_picture_end()
//                         a picture whose areas link, its areas (the
//                         escapes of code 0F right after it) and its end
// Every other escape is passed over by its length, 0 and 1 included.
// Returns where reading stopped: the end of the text, or the byte after the
// code whose event asked to stop.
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
            case code::centre:
                out.centre();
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
                auto data = [&](uint32_t k) { return text.u8(uint64_t{i} + 3 + k); };
                if (is(code::lines_begin)) {
                    out.lines_begin(data(0));
                } else if (is(code::margin)) {
                    out.margin(data(0));
                } else if (is(code::nospace_on)) {
                    out.nospace(true);
                } else if (is(code::nospace_off)) {
                    out.nospace(false);
                } else if (kind == code::link.code && len >= code::link_words_least_len) {
                    const bool full = len == code::link.len;
                    out.link(LinkEscape{text.u16(uint64_t{i} + 3), full, full && data(2) == code::link_expand,
                                        len >= 5 && (data(2) & code::link_automatic) != 0});
                } else if (is(code::link_end)) {
                    out.link_end();
                } else if (is(code::style)) {
                    out.style(data(0));
                } else if (is(code::colour_phrase)) {
                    out.colour_phrase(data(0));
                } else if (is(code::foreground)) {
                    out.foreground(data(0));
                } else if (is(code::background)) {
                    out.background(data(0));
                } else if (is(code::font)) {
                    out.font(data(0));
                } else if (is(code::column) || is(code::column_if_passed)) {
                    out.column(data(0), kind == code::column_if_passed.code);
                } else if (is(code::lines_end)) {
                    out.lines_end();
                } else if (kind == code::note.code && len >= code::note.len) {
                    out.note();
                } else if (is(code::picture)) {
                    out.picture(data(0), text.u32(uint64_t{i} + 4));
                } else if (kind == code::hypergraphic && len >= 8 && data(0) == hypergraphic_part::picture) {
                    i = read_linked_picture(text, i, out) - 1;
                    break;
                } else if (is(code::footnote_link)) {
                    out.footnote_link(text.u16(uint64_t{i} + 3));
                } else if ((kind == code::resource_link || kind == code::external_link || kind == code::file_link ||
                            kind == code::launch) &&
                           len >= 2) {
                    out.other_link(OtherLink{kind, text.sub(uint64_t{i} + 3, len - 2u)});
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

// Reads the sections of a heading's list in order, each begun with
// out.section_begins() and read with read_section_text. A list stops, as in
// the text, at a section whose word table names a word outside the
// dictionary; a number past the sections is passed over.
template <class Consumer>
void read_section_list(const Document& doc, std::span<const uint16_t> list, SectionWordNumbers& numbers,
                       Consumer& out) {
    for (const uint16_t s : list) {
        if (s >= doc.hdr.section_count) continue;
        const SectionRecord rec = doc.record(s);
        if (!doc.word_numbers_of(rec, numbers)) return;
        out.section_begins();
        read_section_text(rec.text, 0, out);
    }
}

}  // namespace ipf
