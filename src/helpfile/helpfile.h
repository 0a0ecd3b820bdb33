// The help file as bytes: header fields, table of contents, dictionary,
// section records, and the two flag tables that say what has been written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "helpfile/bytes.h"

namespace ipf {

// The eight header values, from file offsets 8 to 77.
struct Header {
    uint32_t no_of_heads = 0;
    uint32_t start_of_heads = 0;
    uint32_t length_of_heads = 0;
    uint32_t no_of_sections = 0;
    uint32_t section_index = 0;
    uint32_t length_of_words = 0;
    uint32_t no_of_words = 0;
    uint32_t start_of_words = 0;
};

Header read_header(ByteView file);

// A dictionary word: its characters lie at lexicon[off, off + len).
struct Word {
    uint32_t off = 0;
    uint32_t len = 0;
};

// One heading entry of the table of contents, decoded.
struct HeadingEntry {
    uint8_t flags = 0;     // E[1]: level in bits 0-3, child bit 7
    unsigned numsect = 0;  // number of section numbers found
    std::array<uint16_t, 255> sections{};
    std::array<uint8_t, 256> title{};
    unsigned title_len = 0;

    unsigned level() const { return flags & 0x0F; }
    bool has_children() const { return (flags & 0x80) != 0; }
    std::string_view title_text() const {
        return {reinterpret_cast<const char*>(title.data()), title_len};
    }
};

// A section record as found in the file: its encoded text, and where its
// word table lies.
struct SectionRecord {
    ByteView text;           // the encoded text; bytes past its end read as 0
    uint32_t lenortable = 0; // T, the stated text length
    uint64_t words_at = 0;   // file offset of the section word table
    uint32_t sectwdno = 0;   // W, the number of word-table entries
};

// The words of one section's word table; only the first 250 entries can be
// named by a word reference.
struct SectionWords {
    static constexpr uint32_t max = 250;
    std::array<Word, max> word;
    uint32_t count = 0;

    // How many entries of a word table of w entries a reference can name.
    static uint32_t reachable(uint32_t w) { return w < max ? w : max; }
};

// The document tables of one run, built once from the file's bytes.
struct HelpFile {
    ByteView file;
    Header hdr;
    ByteView heads;                 // the table of contents
    std::vector<uint32_t> headadd;  // entry offset inside heads, no_of_heads + 1 entries
    std::vector<uint8_t> headdone;  // 1 = not yet written; the extra last entry is 0
    std::vector<uint8_t> sects;     // 1 = not yet written; the extra last entry is 0
    ByteView mmarr;                 // the dictionary
    std::vector<Word> wordp;        // no_of_words entries, filled by load_dictionary
    // The characters of every word, each followed by a space, and zero
    // bytes after the last: a word, with its automatic space or without,
    // can be copied out with one fixed-size move.
    std::vector<char> lexicon;
    static constexpr size_t lexicon_pad = 64;
    bool words_hold_lf = false;  // some word holds an LF byte

    // Reads the header, walks the table of contents and sets up the flags.
    explicit HelpFile(ByteView bytes);

    // Indexes the dictionary's words (conversion modes only).
    void load_dictionary();

    // The nesting level of heading h, 0 <= h <= no_of_heads; no_of_heads
    // reads the extra headadd entry and so gives the level of heading 0.
    unsigned getdepth(uint32_t h) const { return heads.u8(uint64_t{headadd[h]} + 1) & 0x0F; }

    // Whether heading h is still to be written; a number past the last
    // heading counts as written.
    bool heading_pending(uint32_t h) const { return h < hdr.no_of_heads && headdone[h] != 0; }

    HeadingEntry decode_entry(uint32_t h) const;

    // Marks section s written, reads its record and resolves its word
    // table into words. An offset entry or a record head cut short by the
    // end of the file gives an empty record; text and word-table bytes past
    // the end read as 0. Returns false when the word table names a word
    // outside the dictionary: the section's text is then not to be
    // interpreted, and the list it stands in is abandoned. s must be below
    // no_of_sections.
    bool read_section(uint32_t s, SectionRecord& rec, SectionWords& words);

    // Resolves again the word table of a record that read_section accepted.
    void resolve_words(const SectionRecord& rec, SectionWords& words) const;
};

}  // namespace ipf
