// What every page renderer does alike: it takes the events of
// read_sections (markup/events.h) and keeps the blocks of the text, the
// spaces and line ends that wait for the next word, the indentation and the
// pending link; the format, a class derived from this one, writes the
// markup of each.
//
// A format Page derives from PageRenderer<Page> and supplies:
//   static constexpr Characters::Escaping text_escaping, code_escaping
//                                 how running and preformatted text escape
//   static constexpr bool links_in_preformatted
//                                 whether a link can stand in a no-space block
//   static constexpr bool markup_in_preformatted
//                                 whether preformatted text holds tags and
//                                 character references (to skip when counting
//                                 columns)
//   MarkupBuffer& preformatted_target()  where preformatted text goes
//   void open_markup(Block)       a block opens
//   void close_markup(Block)      it closes
//   void break_markup()           a line break inside a paragraph
//   void open_link_markup(MarkupBuffer&, uint32_t heading)
//   void close_link_markup(MarkupBuffer&, uint32_t heading)
//   void indent_in_paragraph(unsigned n)
//                                 the indentation changes to n inside a
//                                 paragraph's line
// and the page's own parts: begin_page(title), contents_entry(id, depth,
// title, in_file_bytes), end_contents(book_title), heading(id, depth, level,
// title, in_file_bytes) and end_page(). Adding a format is a file with such
// a class, and its line in write_page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "markup/characters.h"

namespace ipf {

enum class Block { none, paragraph, preformatted };

template <class Page>
class PageRenderer {
public:
    // on_page[h] is 1 for every heading h (counted from 0) that the page
    // holds: links to those are links, to others text.
    PageRenderer(const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out)
        : tables_(tables), on_page_(on_page), out_(out) {}

    // The start of an orphan section's text, under no heading of its own,
    // and of a heading's: no indentation, spaces on.
    void start_text() {
        close_block();
        nospace_ = false;
        indent_ = 0;
        continued_ = false;
    }
    // The end of a heading's text, or of an orphan section's.
    void end_text() { close_block(); }

    // The events of read_sections.
    void word(uint32_t d) {
        const std::string_view w = tables_.text_words[d];
        if (w.empty()) return;
        // The common case: more of a paragraph's line.
        if (block_ == Block::paragraph && !pending_break_ && link_waiting_ < 0 && line_has_text_) {
            if (pending_spaces_ > 0) out_ += ' ';
            pending_spaces_ = 0;
            out_.append_word(w);
            return;
        }
        begin_text();
        if (block_ == Block::preformatted)
            target().append_word(tables_.code_words()[d]);
        else
            out_.append_word(w);
        line_has_text_ = true;
    }
    void space() { ++pending_spaces_; }
    void line_end() {
        pending_spaces_ = 0;
        if (block_ == Block::preformatted) {
            ++pending_lines_;
        } else if (block_ == Block::paragraph && line_has_text_) {
            pending_break_ = true;
        }
    }
    void paragraph_end() {
        if (block_ == Block::preformatted) {
            pending_spaces_ = 0;
            pending_lines_ += 2;
        } else {
            close_block();
            continued_ = false;
        }
    }
    void margin(unsigned n) {
        indent_ = n;
        if (block_ == Block::preformatted) {
            // Within a line, the text goes on at the new indentation.
            if (line_has_text_ && pending_lines_ == 0) {
                target().append(pending_spaces_, ' ');
                pending_spaces_ = 0;
                pad_to(indent_);
            }
        } else if (block_ == Block::paragraph && (line_has_text_ || pending_break_)) {
            page().indent_in_paragraph(n);
        }
    }
    void nospace(bool on) {
        if (on || block_ == Block::preformatted) close_block();
        nospace_ = on;
    }
    void link_start(uint32_t heading) {
        close_link();
        link_waiting_ = heading < on_page_.size() && on_page_[heading] != 0 ? int64_t{heading} : -1;
    }
    void link_end() {
        close_link();
        link_waiting_ = -1;
    }

protected:
    Page& page() { return static_cast<Page&>(*this); }
    MarkupBuffer& target() { return block_ == Block::preformatted ? page().preformatted_target() : out_; }

    // A title, or if_empty for an empty one.
    void title_text(std::string_view title, bool in_file_bytes, std::string_view if_empty) {
        if (title.empty())
            out_ += if_empty;
        else if (in_file_bytes)
            tables_.text_chars.append(out_, title.data(), title.size());
        else
            out_ += title;
    }

    void close_link() {
        if (link_open_ >= 0) page().close_link_markup(target(), static_cast<uint32_t>(link_open_));
        link_open_ = -1;
    }

    void close_block() {
        close_link();
        link_waiting_ = -1;
        pending_spaces_ = 0;
        if (block_ != Block::none) page().close_markup(block_);
        block_ = Block::none;
        line_has_text_ = false;
        pending_break_ = false;
        pending_lines_ = 0;
    }

    // Pads the preformatted line with spaces to this many characters.
    void pad_to(size_t column) {
        MarkupBuffer& t = target();
        size_t width = 0;
        for (size_t k = line_at_; k < t.size() && width < column; ++k) {
            const char c = t[k];
            // A character reference is one character, and a tag none.
            if (Page::markup_in_preformatted && (c == '<' || c == '&')) {
                const size_t end = t.find(c == '<' ? '>' : ';', k);
                if (end == std::string_view::npos) break;
                k = end;
                if (c == '<') continue;
            }
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
        }
        if (width < column) t.append(column - width, ' ');
    }

    const MarkupTables& tables_;
    const std::span<const uint8_t> on_page_;
    MarkupBuffer& out_;

    Block block_ = Block::none;
    bool nospace_ = false;
    unsigned indent_ = 0;
    bool continued_ = false;  // the next paragraph goes on after a change of indentation
    bool line_has_text_ = false;
    unsigned pending_spaces_ = 0;
    bool pending_break_ = false;  // a line end in a paragraph, not yet written
    unsigned pending_lines_ = 0;  // line ends in a preformatted block, not yet written
    size_t line_at_ = 0;          // where the preformatted line begins in target()
    int64_t link_waiting_ = -1;   // a link's target, opened with its first word
    int64_t link_open_ = -1;      // the target of the link being written

private:
    void open_block(Block b) {
        block_ = b;
        line_has_text_ = false;
        pending_break_ = false;
        pending_lines_ = 0;
        if (b == Block::paragraph) pending_spaces_ = 0;
        page().open_markup(b);
        line_at_ = target().size();
        continued_ = false;
    }

    // Opens what the next text goes into, and writes what waits before it:
    // a line break, spaces, indentation, a link's opening.
    void begin_text() {
        if (block_ == Block::none) open_block(nospace_ ? Block::preformatted : Block::paragraph);
        MarkupBuffer& t = target();
        if (block_ == Block::preformatted) {
            if (pending_lines_ > 0) {
                t.append(pending_lines_, '\n');
                pending_lines_ = 0;
                line_at_ = t.size();
                line_has_text_ = false;
            }
            // A line begins at its indentation, and its spaces are as written.
            if (!line_has_text_) pad_to(indent_);
            t.append(pending_spaces_, ' ');
        } else {
            if (pending_break_) {
                page().break_markup();
                pending_break_ = false;
                line_has_text_ = false;
            }
            if (pending_spaces_ > 0 && line_has_text_) t += ' ';
        }
        pending_spaces_ = 0;
        if (link_waiting_ >= 0 && (Page::links_in_preformatted || block_ == Block::paragraph)) {
            close_link();
            page().open_link_markup(t, static_cast<uint32_t>(link_waiting_));
            link_open_ = link_waiting_;
        }
        link_waiting_ = -1;
    }
};

}  // namespace ipf
