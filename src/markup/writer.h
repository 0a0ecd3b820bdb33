// The page of a help file in a format that a reader navigates, HTML or
// Markdown: its head, its contents, its headings and their text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "markup/buffer.h"
#include "text/codepages.h"

namespace ipf {

// How each byte of the help file is written: its character in UTF-8,
// escaped as the format needs, so that no byte from the file ever becomes
// markup. A NUL becomes U+FFFD, which HTML and CommonMark both ask for.
class Characters {
public:
    enum class Escaping {
        html,      // & < > as character references
        markdown,  // every character that CommonMark may read as markup, with a backslash
        none,      // as they are: for a fenced code block
    };
    Characters(const CodePage& page, Escaping escaping);
    // Appends the characters of n bytes. A pair of a double-byte page comes
    // whole from a word; a first byte with no fitting second byte after it
    // is U+FFFD, and the byte after it is read on its own.
    void append(MarkupBuffer& out, const char* bytes, size_t n) const;

private:
    struct Glyph {
        uint8_t len;  // 0: the first byte of a pair
        char bytes[7];
    };
    const CodePage& page_;
    Glyph glyph_[256];
    bool plain_[256];  // the byte is written as itself
};

// What a run's writers share: the characters of the code page, and every
// word of the dictionary, as running text and as preformatted text write
// them, escaped once rather than at every reference.
class MarkupTables {
public:
    MarkupTables(Format format, const CodePage& page, const Dictionary& dict);
    MarkupTables(const MarkupTables&) = delete;
    MarkupTables& operator=(const MarkupTables&) = delete;

    // Each word is followed by MarkupBuffer::short_word readable bytes.
    struct Words {
        MarkupBuffer chars;
        std::vector<Word> word;  // by dictionary number, into chars
        std::string_view operator[](uint32_t d) const { return {chars.data() + word[d].off, word[d].len}; }
    };
    const Format format;
    const Characters text_chars, code_chars;
    const Words text_words;
    // For HTML, the same as text_words.
    const Words& code_words() const { return format == Format::html ? text_words : code_words_; }

private:
    const Words code_words_;
    static Words prepare(const Dictionary& dict, const Characters& chars);
};

// Writes the page, in order: begin_page, the contents entries and
// end_contents, then every heading with its text (the events of
// read_sections), then end_page. A writer of part of the body only (for a
// thread) writes headings and text alone.
class MarkupWriter {
public:
    // on_page[h] is 1 for every heading h (counted from 0) that the page
    // holds: links to those are links, to others text. first_on_page: the
    // page begins with what this writer writes; otherwise a Markdown block
    // is parted from what comes before it.
    MarkupWriter(const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out,
                 bool first_on_page);

    // The HTML head, with the title in the help file's bytes.
    void begin_page(std::string_view title);
    // Depth: the entry's place in the contents tree, from 1, at most one
    // more than the entry's before.
    void contents_entry(std::string_view id, unsigned depth, std::string_view title, bool title_in_file_bytes = true);
    // Ends the contents; in HTML, the book's own title (in the file's
    // bytes), when it has one, is the first line of the text.
    void end_contents(std::string_view book_title = {});
    void end_page();

    // A heading, with an empty title shown as its id: a heading element of
    // its depth in the contents (so that no level is skipped), at most 6,
    // with its level in a class where the two differ. The text that follows
    // begins as a heading's text does: no indentation, spaces on.
    void heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                 bool title_in_file_bytes = true);
    // The end of a heading's text, or of an orphan section's.
    void end_text();
    // The start of an orphan section's text, under no heading of its own.
    void start_text();

    // The events of read_sections.
    void word(uint32_t d);
    void space() { ++pending_spaces_; }
    void line_end();
    void paragraph_end();
    void margin(unsigned n);
    void nospace(bool on);
    void link_start(uint32_t heading);
    void link_end();

    // The id of heading h, counted from 0: "h" and its number from 1.
    static std::string heading_id(uint32_t h);

private:
    enum class Block { none, paragraph, preformatted };

    bool html() const { return format_ == Format::html; }
    // Opens what the next text goes into, and writes what waits before it:
    // a line break, spaces, indentation, a link's opening.
    void begin_text();
    void open_block(Block b);
    void close_block();
    void close_link();
    // A title, or if_empty for an empty one.
    void title_text(std::string_view title, bool in_file_bytes, std::string_view if_empty);
    // Markdown: a blank line between blocks.
    void part_block();
    // Markdown: escapes what would begin a block at the start of the line
    // from line_start_ on, which is complete.
    void finish_line();
    // Pads the preformatted line with spaces to this many characters.
    void pad_to(size_t column);
    // HTML: the paragraph's text so far goes into the space before the
    // indentation that begins now, as a term before its description.
    void hang();
    MarkupBuffer& target() { return block_ == Block::preformatted && !html() ? code_ : out_; }

    const Format format_;
    const MarkupTables& tables_;
    const std::span<const uint8_t> on_page_;
    MarkupBuffer& out_;
    bool first_block_;

    Block block_ = Block::none;
    bool nospace_ = false;
    unsigned indent_ = 0;
    bool continued_ = false;      // the next paragraph goes on after a change of indentation
    bool line_has_text_ = false;
    unsigned pending_spaces_ = 0;
    bool pending_break_ = false;  // a line end in a paragraph, not yet written
    unsigned pending_lines_ = 0;  // line ends in a preformatted block, not yet written
    size_t line_at_ = 0;          // where the preformatted line begins in target()
    // HTML: where the open paragraph's tag and its text begin in out_, its
    // indentation, and whether it has a line break or a hanging start yet.
    size_t block_at_ = 0, text_at_ = 0;
    unsigned block_indent_ = 0;
    bool block_continued_ = false, block_broken_ = false, hanging_ = false;
    int64_t link_waiting_ = -1;   // a link's target, opened with its first word
    int64_t link_open_ = -1;      // the target of the link being written
    size_t line_start_ = 0;       // Markdown: where the current line of out_ begins
    MarkupBuffer code_;           // Markdown: a preformatted block, gathered for its fence
    unsigned contents_depth_ = 0;  // contents lists open
};

}  // namespace ipf
