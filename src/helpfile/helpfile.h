// The help file as bytes: header fields, table of contents, dictionary and
// section records, built once into a document that is then only read; and
// the flag tables that one run changes as it writes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "helpfile/bytes.h"

namespace ipf {

// The eight header values, from file offsets 8 to 77.
struct Header {
    uint32_t heading_count = 0;
    uint32_t headings_at = 0;
    uint32_t headings_length = 0;
    uint32_t section_count = 0;
    uint32_t section_offsets_at = 0;
    uint32_t dictionary_length = 0;
    uint32_t dictionary_words = 0;
    uint32_t dictionary_at = 0;
};

Header read_header(ByteView file);

// The header's fields past byte 78 are there only in a header of its full
// length (155 bytes), which every table that the header names lies behind.
bool has_full_header(ByteView file);

// The book's own title, which the header holds apart from the headings'
// (bytes 107 to 154, up to the first zero byte), in the file's code page;
// empty when the file has none, or a header too short to hold it (one that
// a table of the file overlaps).
std::string_view book_title(ByteView file);

// The code page that the file says its text is written in: the first
// record of its country block (offset at byte 83) holds it at its bytes 8
// and 9. 0 when the file names none.
uint32_t stated_code_page(ByteView file);
// The country that the file states beside its code page (1 the United
// States, 49 Germany: the telephone codes), or 0 when it states none.
uint32_t stated_country(ByteView file);

// A section record as found in the file: its encoded text, and where its
// word table lies.
struct SectionRecord {
    ByteView text;           // the encoded text that the file holds; bytes past its end read as 0
    uint32_t stated_length = 0; // T, the stated text length
    uint64_t words_at = 0;   // file offset of the section word table
    uint32_t word_count = 0;   // W, the number of word-table entries
};

// The record of section s, s below section_count. An offset entry or a
// record head cut short by the end of the file gives an empty record; text
// that runs past the end of the file ends there.
SectionRecord read_record(ByteView file, const Header& hdr, uint32_t s);

// The records of a file cut short within its section offset table, or
// before it: the sections from `from` on, whose entries the file no longer
// holds, and where the records of the first of them lie, as many as the
// bytes that remain hold whole. The records lie back to back in section
// order, the first at the end of the dictionary and the tables that the
// header places right after it (or after the last record whose entry
// remains); the walk stops at the first record that does not hold
// together (cut by the end, a word table entry past the dictionary, a word
// reference past its word table). Nothing is found for a file whose table
// is whole, or whose dictionary is cut.
struct FoundRecords {
    uint32_t from = 0;
    std::vector<uint32_t> offsets;
};
class Document;
FoundRecords find_cut_records(const Document& doc);

// A dictionary word: its characters lie at lexicon[off, off + len).
struct Word {
    uint32_t off = 0;
    uint32_t len = 0;
};

// The flag byte of a heading entry: its level, and two flags.
namespace heading_flag {
inline constexpr uint8_t level = 0x0F;     // the level, 0 to 15 (0: a footnote's)
inline constexpr uint8_t hidden = 0x40;    // kept out of the contents
inline constexpr uint8_t children = 0x80;  // headings are nested under it
}  // namespace heading_flag

// One heading entry of the table of contents, decoded.
struct HeadingEntry {
    uint8_t flags = 0;     // E[1]: level in bits 0-3, child bit 7
    unsigned section_count = 0;  // number of section numbers found
    std::array<uint16_t, 255> sections;  // the first section_count are set
    std::array<uint8_t, 256> title;      // the first title_len are set
    unsigned title_len = 0;

    unsigned level() const { return flags & heading_flag::level; }
    bool has_children() const { return (flags & heading_flag::children) != 0; }
    bool hidden() const { return (flags & heading_flag::hidden) != 0; }
    std::string_view title_text() const {
        return {reinterpret_cast<const char*>(title.data()), title_len};
    }
};

// The words of one section's word table; only the first 250 entries can be
// named by a word reference.
struct SectionWords {
    static constexpr uint32_t max = 250;
    std::array<Word, max> word;
    uint32_t count = 0;
};

// The same as dictionary numbers.
struct SectionWordNumbers {
    std::array<uint16_t, SectionWords::max> number;
    uint32_t count = 0;
};

// The dictionary: every word's place in a copy of the characters.
struct Dictionary {
    std::vector<Word> wordp;  // dictionary_words entries
    // The characters of every word, each followed by a space, and zero
    // bytes after the last: a word, with its automatic space or without,
    // can be copied out with one fixed-size move.
    std::vector<char> lexicon;
    static constexpr size_t lexicon_pad = 64;
    bool words_hold_lf = false;  // some word holds an LF byte
};

// The parsed help file. Built completely by its constructor and then only
// read, so that any number of readers can share it.
class Document {
public:
    // With `recover`, the records of a file cut short that find_cut_records
    // finds are read where it found them.
    explicit Document(ByteView bytes, bool recover = true);

    ByteView file;
    Header hdr;
    ByteView heading_table;                 // the table of contents
    std::vector<uint32_t> heading_offsets;  // entry offset inside heading_table, heading_count + 1 entries
    ByteView dictionary_bytes;                 // the dictionary's bytes
    Dictionary dict;

    // The nesting level of heading h, 0 <= h <= heading_count; heading_count
    // reads the extra heading_offsets entry and so gives the level of heading 0.
    unsigned level_of(uint32_t h) const {
        return heading_table.u8(uint64_t{heading_offsets[h]} + 1) & heading_flag::level;
    }

    HeadingEntry decode_entry(uint32_t h) const;

    // The record of section s, s below section_count (see read_record and
    // find_cut_records).
    SectionRecord record(uint32_t s) const;
    // The records of a file cut short, found where its table no longer says.
    const FoundRecords& found_records() const { return found_; }

    // Resolves the record's word table into words; entries that the file
    // does not hold in full are missing. Returns false when an entry names
    // a word outside the dictionary: the section's text is then
    // not to be interpreted, and the list it stands in is abandoned.
    bool words_of(const SectionRecord& rec, SectionWords& words) const;
    // The same, as the words' numbers in the dictionary.
    bool word_numbers_of(const SectionRecord& rec, SectionWordNumbers& words) const;
    // Whether words_of would accept the record's word table.
    bool words_valid(const SectionRecord& rec) const;

private:
    template <class Take>
    bool each_word(const SectionRecord& rec, uint32_t& count, Take&& take) const;
    FoundRecords found_;
};

// What one run changes: which headings and sections are still to be written.
struct RunState {
    explicit RunState(const Document& doc);

    // headings_left[h] and sections_left[s]: 1 = still to be written, 0 = written. Each
    // has one extra entry at its end that is 0, so that a number just past
    // the last counts as written.
    std::vector<uint8_t> headings_left;
    std::vector<uint8_t> sections_left;

    // Whether heading h is still to be written; any number past the last
    // heading counts as written.
    bool heading_pending(uint32_t h) const { return h < headings_left.size() && headings_left[h] != 0; }
};

}  // namespace ipf
