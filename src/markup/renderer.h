// What every page renderer does alike: it reads a heading's sections,
// taking what the section reader tells (helpfile/section_reader.h) as it
// comes, and keeps the blocks of the text, the spaces and line ends that
// wait for the next word, the indentation and the pending link; the
// format, a class derived from this one, writes the markup of each.
//
// A format Page derives from PageRenderer<Page> and supplies what
// PageMarkup, below, names. Adding a format is a file with such a class,
// and its line in write_page.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "helpfile/picture.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"
#include "markup/book.h"
#include "markup/characters.h"
#include "markup/pictures.h"
#include "markup/png.h"

namespace ipf {

enum class Block { none, paragraph, preformatted };

// The emphasis, colour and font that the text asks for at a point, each 0
// for none.
struct Inline {
    uint8_t style = 0;   // bits: 1 italic, 2 bold, 4 underline
    uint8_t phrase = 0;  // a colour phrase: 1 blue, 2 red, 3 pink
    uint8_t foreground = 0, background = 0;  // colours: 1 blue, 2 red, 3 pink, 4 green, 5 cyan, 6 yellow, 15 grey
    bool fixed_pitch = false;
    bool operator==(const Inline&) const = default;
    bool any() const { return *this != Inline{}; }
};

// What the words of a link lead to.
struct LinkTarget {
    // external: another help file's heading, shown as its words; other_book:
    // one that a page of the same run holds, a link to it.
    enum class Kind : uint8_t { none, heading, footnote, external, other_book };
    Kind kind = Kind::none;
    uint32_t target = 0;  // the heading, or the other file's resource number
    bool operator==(const LinkTarget&) const = default;
};

// Where a picture stands: the flags of its escape.
struct PictureFlags {
    uint8_t bits;
    bool right() const { return (bits & 0x02) != 0; }
    bool centre() const { return (bits & 0x04) != 0; }
    bool fit() const { return (bits & 0x08) != 0; }
    bool run_in() const { return (bits & 0x10) != 0; }
};

// What a format supplies, each named once: a page whose class lacks one
// (or has it with other arguments) fails to compile with this concept
// named as not satisfied. A page is made of the book, its tables, the
// headings it holds, the buffer it writes to, and whether what it writes
// begins the page.
template <class Page>
concept PageMarkup = std::constructible_from<Page, const Book&, const MarkupTables&, std::span<const uint8_t>,
                                             MarkupBuffer&, bool> &&
                     requires(Page& page, MarkupBuffer& t, const LinkTarget& link, const Inline& i, Block b,
                              const ShownPicture& shown, PictureFlags where, std::span<const PictureArea> areas,
                              std::string_view s, uint32_t n, unsigned u, const std::vector<IndexEntry>& entries) {
    // How running and preformatted text escape.
    { Page::text_escaping } -> std::convertible_to<Characters::Escaping>;
    { Page::code_escaping } -> std::convertible_to<Characters::Escaping>;
    // Whether a link can stand in a no-space block; whether preformatted
    // text holds tags and character references (to skip when counting
    // columns); whether a picture can stand in a line.
    { Page::links_in_preformatted } -> std::convertible_to<bool>;
    { Page::markup_in_preformatted } -> std::convertible_to<bool>;
    { Page::run_in_pictures } -> std::convertible_to<bool>;
    // Where preformatted text goes.
    { page.preformatted_target() } -> std::same_as<MarkupBuffer&>;
    // A block opens; it closes; a line break inside a paragraph.
    page.open_markup(b);
    page.close_markup(b);
    page.break_markup();
    // A link's markup around its words, written to t; a line of its own
    // that links to heading n, with its title.
    page.open_link_markup(t, link);
    page.close_link_markup(t, link);
    // An open link to another book that the words choose none for, its
    // words at t[n] on: t ends where its markup began, and the page keeps
    // nothing else of it.
    page.drop_link_markup(t, link, n);
    page.automatic_link_markup(n, s);
    // A definition's description begins.
    page.description_on_new_line();
    // A picture, as a data: URI or a file, or the reason it cannot be
    // shown; the same with its areas, which link.
    page.picture_markup(shown, where);
    page.linked_picture_markup(shown, where, areas);
    // The indentation changes to u inside a paragraph's line.
    page.indent_in_paragraph(u);
    // Emphasis, colour and font around words: what is open is always
    // closed before any other markup, and opened again before the next
    // word, so that the elements nest.
    page.open_inline_markup(t, i);
    page.close_inline_markup(t, i);
    // The page's own parts: its head (with the title), the contents'
    // entries (id, depth, title, title in the file's bytes), their end (the
    // book's title), a heading (id, depth, level, title, in the file's
    // bytes), a footnote's beginning and end, the index, its end.
    page.begin_page(s);
    page.contents_entry(s, u, s, true);
    page.end_contents(s);
    // The pictures that the page shows more than once, written once after
    // its contents.
    page.shared_pictures();
    page.heading(s, u, u, s, true);
    page.begin_footnote(n);
    page.end_footnote(n);
    page.index(entries);
    page.end_page();
};

template <class Page>
class PageRenderer : public SectionConsumer {
public:
    // on_page[h] is 1 for every heading h (counted from 0) that the page
    // holds, 2 for a footnote it holds: links to those are links, to
    // others text.
    PageRenderer(const Book& book, const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out)
        : book_(book), tables_(tables), on_page_(on_page), out_(out) {
        static_assert(PageMarkup<Page>, "a page format lacks some of what PageMarkup names");
    }

    // The start of an orphan section's text, under no heading of its own,
    // and of a heading's: no indentation, spaces on, no emphasis.
    void start_text() {
        close_block();
        nospace_ = false;
        indent_ = 0;
        continued_ = false;
        wanted_ = Inline{};
        align_ = 0;
    }
    // The end of a heading's text, or of an orphan section's.
    void end_text() { close_block(); }

    // Reads the sections of a list in order (read_section_list).
    void read_sections(std::span<const uint16_t> list, SectionWordNumbers& numbers) {
        numbers_ = &numbers;
        read_section_list(book_.doc, list, numbers, static_cast<PageRenderer&>(*this));
    }
    void section_begins() { auto_space_ = true; }  // each section begins with it on

    // What the section reader tells, one word at a time. The automatic
    // space after a word is a space, except in a no-space region; a word
    // reference with no word-table entry adds nothing.
    uint32_t words(const uint8_t* bytes, uint32_t i, uint32_t) {
        if (const uint8_t c = bytes[i]; c < numbers_->count) {
            word(numbers_->number[c]);
            if (auto_space_ && !nospace_) space();
        }
        return i + 1;
    }
    void toggle_space() { auto_space_ = !auto_space_; }
    void space() { ++pending_spaces_; }
    bool line_end() {
        break_line();
        auto_space_ = true;
        return true;
    }
    bool paragraph_end() {
        end_paragraph();
        auto_space_ = true;
        return true;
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
    void link(const LinkEscape& l) {
        if (l.automatic)
            automatic_link(l.heading);
        else
            link_start(l.heading);
    }
    void footnote_link(uint32_t heading) { wait_for_link({LinkTarget::Kind::footnote, heading}); }
    void other_link(const OtherLink& l) {
        if (l.kind == code::resource_link) {
            link_start(static_cast<uint32_t>(heading_of_resource(book_.resources, l.data.u16(0))));
        } else if (l.kind == code::external_link) {
            external_link(l.data.u16(0));
        } else {
            // A link to another file by its name, and the launch of a
            // program: their words, and nothing to follow.
            link_start(0xFFFFFFFFu);
        }
    }
    // referenced_from[f]: the heading of the page, from 1, whose text holds
    // the first link to footnote f; 0 for none. A footnote links back to it.
    void use_footnote_references(std::span<const uint32_t> referenced_from) { referenced_from_ = referenced_from; }
    // The heading that holds the first link to footnote f, or -1.
    int64_t referenced_from(uint32_t footnote) const {
        return footnote < referenced_from_.size() ? int64_t{referenced_from_[footnote]} - 1 : -1;
    }
    // A block of lines kept as written: its line ends are line ends, as
    // everywhere; a block aligned right or centred is a paragraph of its
    // own, aligned so.
    void lines_begin(uint8_t alignment) {
        break_line();
        const uint8_t a = alignment == 2 || alignment == 4 ? alignment : 0;
        if (a != align_) {
            close_block();
            align_ = a;
        }
    }
    void lines_end() {
        if (align_ == 0) return;
        close_block();
        align_ = 0;
    }
    // A definition's term ends: its description begins at n, on a line of
    // its own, or (if_passed) on the term's line when the term is short.
    void column(uint8_t n, bool if_passed) {
        if (if_passed || block_ != Block::paragraph || !line_has_text_) {
            margin(n);
            return;
        }
        indent_ = n;
        page().description_on_new_line();
    }
    // The pictures' events are rare, and kept out of the reading of words,
    // whose speed depends on what the compiler inlines into it.
    [[gnu::noinline]] void picture(uint8_t flags, uint32_t offset) {
        const ShownPicture& shown = picture_at(offset);
        place_picture(PictureFlags{flags});
        page().picture_markup(shown, PictureFlags{flags});
    }
    // A picture whose areas link: shown when its areas are known.
    [[gnu::noinline]] void linked_picture(uint8_t flags, uint32_t offset) {
        linked_flags_ = flags;
        linked_offset_ = offset;
        areas_.clear();
    }
    [[gnu::noinline]] void picture_area(const PictureArea& a) {
        // A launch runs nothing here: its area is left out. So is an area
        // whose heading the page does not hold.
        if (a.kind == PictureArea::Kind::launch || !on_page(a.target)) return;
        areas_.push_back(a);
        if (on_page_[a.target] == 2) areas_.back().kind = PictureArea::Kind::footnote;
    }
    [[gnu::noinline]] void linked_picture_end() {
        const ShownPicture& shown = picture_at(linked_offset_);
        place_picture(PictureFlags{linked_flags_});
        page().linked_picture_markup(shown, PictureFlags{linked_flags_}, areas_);
    }
    // The pictures that the page plans (those it shows more than once,
    // and those past its budget), and where this thread reads the others.
    void use_pictures(const PagePictures& pictures, PictureWorkspace& workspace) {
        pictures_ = &pictures;
        workspace_ = &workspace;
    }
    void style(uint8_t n) { wanted_.style = n & 7; }
    void colour_phrase(uint8_t n) { wanted_.phrase = n <= 3 ? n : 0; }
    void foreground(uint8_t c) { wanted_.foreground = c; }
    void background(uint8_t c) { wanted_.background = c; }
    void font(uint8_t i) { wanted_.fixed_pitch = i < book_.fixed_pitch.size() && book_.fixed_pitch[i]; }
    void link_end() {
        close_link();
        link_waiting_ = {};
    }

protected:
    Page& page() { return static_cast<Page&>(*this); }
    // A word of the dictionary.
    void word(uint32_t d) {
        const std::string_view w = tables_.text_words[d];
        if (w.empty()) return;
        // The common case: more of a paragraph's line.
        if (block_ == Block::paragraph && !pending_break_ && link_waiting_.kind == LinkTarget::Kind::none && line_has_text_ &&
            open_ == wanted_) {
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
    // A line ends: in a paragraph, a line break before the next word.
    void break_line() {
        pending_spaces_ = 0;
        if (block_ == Block::preformatted) {
            ++pending_lines_;
        } else if (block_ == Block::paragraph && line_has_text_) {
            pending_break_ = true;
        }
    }
    void end_paragraph() {
        if (block_ == Block::preformatted) {
            pending_spaces_ = 0;
            pending_lines_ += 2;
        } else {
            close_block();
            continued_ = false;
        }
    }
    // A link to a footnote is a footnote's reference, whichever escape
    // made it.
    void link_start(uint32_t heading) {
        const bool footnote = heading < on_page_.size() && on_page_[heading] == 2;
        wait_for_link({footnote ? LinkTarget::Kind::footnote : LinkTarget::Kind::heading, heading});
    }
    void external_link(uint32_t resource) {
        if (book_.other_books) {
            // Whether a book of the run holds it; which one, the link's
            // words choose when they are written (close_link).
            if (book_.other_books->holds(static_cast<uint16_t>(resource))) {
                wait_for_link({LinkTarget::Kind::other_book, resource});
                return;
            }
        }
        wait_for_link({LinkTarget::Kind::external, resource});
    }
    // A heading that opens beside this one: a line of its own that links to
    // it, so that the reader can reach it.
    void automatic_link(uint32_t heading) {
        if (!on_page(heading)) return;
        close_block();
        const HeadingEntry e = book_.doc.decode_entry(heading);
        page().automatic_link_markup(heading, e.title_text());
    }

    bool on_page(uint32_t heading) const { return heading < on_page_.size() && on_page_[heading] != 0; }
    void wait_for_link(LinkTarget l) {
        close_link();
        const bool followed =
            l.kind == LinkTarget::Kind::external || l.kind == LinkTarget::Kind::other_book || on_page(l.target);
        link_waiting_ = followed ? l : LinkTarget{};
    }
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

    void close_inline() {
        if (open_.any()) page().close_inline_markup(target(), open_);
        open_ = Inline{};
    }

    void close_link() {
        close_inline();
        if (link_open_.kind == LinkTarget::Kind::other_book) {
            const std::string_view words = target().view(link_words_at_);
            open_url_ = book_.other_books->heading_of_resource(static_cast<uint16_t>(link_open_.target), words);
            // The words mean no book's heading: they stay words, with the
            // target named, as a link to a book that the run lacks.
            if (open_url_.empty()) {
                const std::string shown(words);
                page().drop_link_markup(target(), link_open_, link_words_at_);
                link_open_.kind = LinkTarget::Kind::external;
                page().open_link_markup(target(), link_open_);
                target() += shown;
            }
        }
        if (link_open_.kind != LinkTarget::Kind::none) page().close_link_markup(target(), link_open_);
        link_open_ = {};
    }

    void close_block() {
        close_link();
        link_waiting_ = {};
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

    const Book& book_;
    const MarkupTables& tables_;
    const std::span<const uint8_t> on_page_;
    MarkupBuffer& out_;
    const SectionWordNumbers* numbers_ = nullptr;  // of the section being read
    bool auto_space_ = true;

    Block block_ = Block::none;
    bool nospace_ = false;
    unsigned indent_ = 0;
    bool continued_ = false;  // the next paragraph goes on after a change of indentation
    bool line_has_text_ = false;
    unsigned pending_spaces_ = 0;
    bool pending_break_ = false;  // a line end in a paragraph, not yet written
    unsigned pending_lines_ = 0;  // line ends in a preformatted block, not yet written
    size_t line_at_ = 0;          // where the preformatted line begins in target()
    LinkTarget link_waiting_;     // a link's target, opened with its first word
    LinkTarget link_open_;        // the target of the link being written
    uint8_t align_ = 0;           // the alignment of a block of lines: 0 left, 2 right, 4 centre
    std::span<const uint32_t> referenced_from_;
    // The addresses of a link to another book's page: waiting, and open.
    std::string open_url_;     // a link to another book's heading, once its words have chosen it
    size_t link_words_at_ = 0;  // where the open link's words begin in target()
    // The pictures the page plans; a picture shown once is read here, in
    // the thread's workspace.
    const PagePictures* pictures_ = nullptr;
    PictureWorkspace* workspace_ = nullptr;
    // A linked picture, until its areas are read.
    uint8_t linked_flags_ = 0;
    uint32_t linked_offset_ = 0;
    std::vector<PictureArea> areas_;

    const ShownPicture& picture_at(uint32_t offset) {
        if (const ShownPicture* known = pictures_->known(offset)) return *known;
        return pictures_->show(book_, offset, *workspace_);
    }
    // What an area of a picture links to: its heading's title.
    void area_title(const PictureArea& a) {
        if (a.kind == PictureArea::Kind::footnote) {
            out_ += "Footnote";
            return;
        }
        const HeadingEntry e = book_.doc.decode_entry(a.target);
        title_text(e.title_text(), true, heading_id(a.target));
    }
    // A picture in a line stands in its paragraph; any other is a block.
    void place_picture(PictureFlags where) {
        if (where.run_in() && Page::run_in_pictures) {
            begin_text();
            line_has_text_ = true;
        } else {
            close_block();
        }
    }
    Inline wanted_;               // what the text asks for
    Inline open_;                 // what is open around the words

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
        // What changes closes after the word before, ahead of its space.
        if (open_ != wanted_) close_inline();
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
        if (link_waiting_.kind != LinkTarget::Kind::none &&
            (Page::links_in_preformatted || block_ == Block::paragraph)) {
            close_link();
            page().open_link_markup(t, link_waiting_);
            link_open_ = link_waiting_;
            link_words_at_ = t.size();
        }
        link_waiting_ = {};
        if (open_ != wanted_) {
            if (wanted_.any()) page().open_inline_markup(t, wanted_);
            open_ = wanted_;
        }
    }
};

}  // namespace ipf
