// Assembles help files from a readable description, for the tests, the
// example file, the benchmark's generator and the fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/codes.h"

namespace fx {

using Bytes = std::vector<uint8_t>;

// Codes of the encoded text.
inline constexpr uint8_t PARA = ipf::code::para;
inline constexpr uint8_t NOP = ipf::code::centre;
inline constexpr uint8_t TOGGLE = ipf::code::toggle;
inline constexpr uint8_t LINE = ipf::code::line;
inline constexpr uint8_t SPACE = ipf::code::space;

// Escapes.
inline Bytes escape(ipf::code::Escape e, std::initializer_list<uint8_t> data = {}) {
    Bytes b(3 + data.size());
    b[0] = ipf::code::escape;
    b[1] = e.len;
    b[2] = e.code;
    size_t i = 3;
    for (uint8_t d : data) b[i++] = d;
    return b;
}
inline Bytes margin(uint8_t n) { return escape(ipf::code::margin, {n}); }
inline Bytes line_break() { return escape(ipf::code::lines_begin, {0}); }
inline Bytes nospace_on() { return escape(ipf::code::nospace_on); }
inline Bytes nospace_off() { return escape(ipf::code::nospace_off); }
inline Bytes link(uint16_t heading, uint8_t flag = ipf::code::link_expand) {
    return escape(ipf::code::link, {static_cast<uint8_t>(heading), static_cast<uint8_t>(heading >> 8), flag, 0});
}
// A link's words begin (with an escape of any length from 4 on, as help
// files hold them) and end.
inline Bytes link_words(uint16_t heading, uint8_t len = 6) {
    Bytes b(size_t{len} + 1, 0);
    b[0] = ipf::code::escape;
    b[1] = len;
    b[2] = ipf::code::link.code;
    b[3] = static_cast<uint8_t>(heading);
    b[4] = static_cast<uint8_t>(heading >> 8);
    if (len >= 5) b[5] = 0x10;  // only names the target
    return b;
}
inline Bytes link_end() { return escape(ipf::code::link_end); }
// A link with no words: the target opens beside the heading.
inline Bytes automatic_link(uint16_t heading) {
    return escape(ipf::code::link, {static_cast<uint8_t>(heading), static_cast<uint8_t>(heading >> 8),
                                    ipf::code::link_automatic, 0});
}
inline Bytes footnote_link(uint16_t heading) {
    return escape(ipf::code::footnote_link, {static_cast<uint8_t>(heading), static_cast<uint8_t>(heading >> 8)});
}
// A link of another kind (by resource number, to another file, a program
// launch) with 16-bit data.
inline Bytes other_link(uint8_t kind, uint16_t data) {
    return escape({4, kind}, {static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8)});
}
inline Bytes style(uint8_t n) { return escape(ipf::code::style, {n}); }
inline Bytes colour_phrase(uint8_t n) { return escape(ipf::code::colour_phrase, {n}); }
inline Bytes font(uint8_t n) { return escape(ipf::code::font, {n}); }
inline Bytes column(uint8_t n) { return escape(ipf::code::column, {n}); }
inline Bytes lines(uint8_t alignment) { return escape(ipf::code::lines_begin, {alignment}); }
inline Bytes lines_end() { return escape(ipf::code::lines_end); }
inline Bytes picture(uint32_t offset, uint8_t flags = 0x01) {
    return escape(ipf::code::picture, {flags, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                       static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)});
}

// A picture whose areas link: the picture, and each area an escape of its
// own after it.
inline Bytes linked_picture(uint32_t offset, uint8_t flags = 0x01) {
    return escape({8, ipf::code::hypergraphic}, {0, flags, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                                  static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)});
}
// A rectangle that links to a heading, from the picture's bottom-left corner.
inline Bytes picture_area(uint16_t heading, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    return escape({13, ipf::code::hypergraphic},
                  {1, static_cast<uint8_t>(heading), static_cast<uint8_t>(heading >> 8), static_cast<uint8_t>(x),
                   static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8),
                   static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                   static_cast<uint8_t>(height >> 8)});
}
// The whole picture links to a heading (part 4) or a footnote (part 5);
// part 7 runs a program.
inline Bytes picture_part(uint8_t part, uint16_t heading) {
    return escape({5, ipf::code::hypergraphic}, {part, static_cast<uint8_t>(heading), static_cast<uint8_t>(heading >> 8)});
}

// A picture as help files hold it: rows from the top down, each of
// (width * bits + 7) / 8 bytes, and for up to 8 bits a palette of 2^bits
// entries of red, green and blue.
struct Bitmap {
    uint16_t width = 0, height = 0, bits = 8;
    Bytes palette;
    Bytes rows;
};
// How its pixel data is cut into blocks and coded: blocks of at most
// block_bytes of output each, coded as `type` (0 stored, 1 run-length, 2
// LZW); with LZW, a clear code after every clear_after codes (0: only when
// the table is full).
struct Coding {
    uint8_t type = 0;
    uint16_t block_bytes = 0x8000;
    uint32_t clear_after = 0;
};
// The bytes of the picture, from its "bM" on.
Bytes bitmap_bytes(const Bitmap& b, const Coding& coding = {});
// A picture of b's header and palette whose pixel data are these blocks,
// each its type and its coded bytes as they stand.
struct Block {
    uint8_t type;
    Bytes coded;
};
Bytes bitmap_of_blocks(const Bitmap& b, const std::vector<Block>& blocks, uint16_t block_bytes = 0x8000);
// The LZW coding of bytes, with the codes' widths that the reader expects.
Bytes lzw(const Bytes& in, uint32_t clear_after = 0);

// The encoded text of one section, written as words and codes; words are
// put into the dictionary and the section's word table when the section is
// added.
class Text {
public:
    Text() = default;
    explicit Text(std::string_view words) { w(words); }
    // Each blank-separated word becomes one word reference.
    Text& w(std::string_view words);
    // One word reference for exactly this word (which may hold blanks).
    Text& word(std::string_view word);
    Text& b(std::initializer_list<uint8_t> bytes) { return raw(Bytes(bytes)); }
    Text& raw(const Bytes& bytes);
    Text& code(uint8_t c) { return b({c}); }

    struct Item {
        bool is_word;
        std::string word;
        Bytes bytes;
    };
    std::vector<Item> items;
};

// The last section number of a heading must be below 8192: the converter
// finds the end of the section list by its high byte, which must be below
// 0x20 (a list can end with an empty section to make it so).
struct Heading {
    unsigned level = 1;
    std::string title;
    std::vector<uint16_t> sections;
    bool child = false;
};

class HelpBuilder {
public:
    // The dictionary number of a word, added on first use.
    uint16_t word(std::string_view w);
    // A dictionary entry of exactly these bytes, length byte included.
    uint16_t raw_word(const Bytes& entry);

    // Adds a section and returns its number.
    uint16_t section(const Text& t);
    uint16_t raw_section(const Bytes& text, const std::vector<uint16_t>& words);

    void heading(unsigned level, std::string_view title, std::vector<uint16_t> sections, bool child = false);
    void heading(const Heading& h);
    // A heading entry of exactly these bytes, length byte included.
    void raw_heading(const Bytes& entry);

    // The whole header of a real help file, with the book's own title (at
    // most 47 bytes) and the code page that the file names.
    void book(std::string_view title, uint16_t code_page = 850);
    // A picture, after the sections; returns its offset from the pictures'
    // base, for fx::picture. Needs the whole header (book()).
    uint32_t picture(const Bytes& bytes);
    // The resource numbers of headings; the keyword index; the fonts (the
    // extended header's table; entry 0 is the default font).
    std::vector<std::pair<uint16_t, uint16_t>> resources;  // number, heading
    struct IndexItem {
        std::string text;
        bool sub = false;
        uint16_t heading = 0;
        std::string sort_key = {};  // written before the text, flag 0x80
    };
    std::vector<IndexItem> index;
    std::vector<std::string> fonts;

    // Where the parts lie: the section offset table after the records, as
    // in most real books (before them by default); the resource table right
    // after the dictionary, as in some.
    bool offsets_after_records = false;
    bool resources_after_dictionary = false;

    // Header fields to store instead of the true ones.
    std::optional<uint32_t> stated_heading_count, stated_headings_at, stated_headings_length, stated_section_count,
        stated_section_offsets_at, stated_dictionary_length, stated_dictionary_words, stated_dictionary_at;

    std::string bytes() const;
    // The length of bytes(), kept as the parts are added.
    size_t size() const { return size_; }
    size_t section_count() const { return records_.size(); }
    size_t word_count() const { return dictionary_.size(); }

private:
    std::vector<Bytes> entries_;
    std::vector<Bytes> dictionary_;
    std::map<std::string, uint16_t, std::less<>> word_ids_;
    std::vector<Bytes> records_;
    size_t size_ = 78;
    static constexpr size_t full_header_size = 155;
    static constexpr uint16_t country_block_size = 12;
    bool full_header_ = false;
    std::string book_title_;
    uint16_t code_page_ = 0;
    Bytes pictures_;
};

// A small manual of every kind of content: links, a glossary, escapes of
// every length, a shared section, an entry without sections, a section
// number past the table and an orphan section.
std::string sample_help_file();

// Manuals for the parallel rendering, which must give the bytes of one
// thread. Links in every state: deep, pending behind a written target, to
// a glossary, past the last heading; a section listed twice; an abandoned
// list with a link behind it; orphans, one of them linking; levels for
// child continuation.
std::string links_and_orphans();
// A book of everything that only pages read: emphasis, colours, fonts,
// pictures of every coding (and a damaged one), footnotes, automatic and
// other links, definition lists, aligned blocks and the index.
std::string rich_pages();
// What a piece that goes on after an expanded link takes from the plan:
// the indentation of a list, a run of words without spaces; and a word
// table at the dictionary's bound with a link behind it.
std::string resumed_state();

// The heading entry that a Heading stands for.
Bytes heading_entry(const Heading& h);

// Whether every LF of a text stands in a CR LF pair, and the text, unless
// empty, ends with a line break.
bool crlf_only(const std::string& text);

// Settings for "all the headings" and "never wrap".
inline constexpr uint32_t all = 0xFFFFFFFFu;

// Converts help-file bytes in memory: the output bytes, the batch-mode next
// heading and the status.
struct Result {
    std::string text;
    uint32_t next = 0;
    ipf::Status status = ipf::Status::ok;
    std::string title;
    std::string language;
};
Result run(const std::string& file, const ipf::Settings& settings = {}, const ipf::Tuning& tuning = {.threads = 1});
inline std::string convert(const std::string& file, const ipf::Settings& settings = {}) {
    return run(file, settings).text;
}

// The settings of the two page formats.
inline constexpr ipf::Settings html{.format = ipf::Format::html};
inline constexpr ipf::Settings markdown{.format = ipf::Format::markdown};

// An HTML page's text between its contents and its end.
inline std::string html_body(const std::string& page) {
    const size_t from = page.find("<main>\n");
    const size_t to = page.rfind("</main>");
    if (from == std::string::npos || to == std::string::npos) return "(no body) " + page;
    return page.substr(from + 7, to - from - 7);
}

}  // namespace fx
