// The page as CommonMark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markup/renderer.h"

namespace ipf {

class MarkdownPage final : public PageRenderer<MarkdownPage> {
public:
    static constexpr Characters::Escaping text_escaping = Characters::Escaping::markdown;
    static constexpr Characters::Escaping code_escaping = Characters::Escaping::none;
    // A code block that holds links is written as an HTML <pre> block,
    // which CommonMark keeps with its links.
    static constexpr bool links_in_preformatted = true;
    static constexpr bool markup_in_preformatted = false;
    // A picture is a paragraph of its own.
    static constexpr bool run_in_pictures = false;

    // first_on_page: the page begins with what this renderer writes;
    // otherwise a block is parted from what comes before it.
    MarkdownPage(const Book& book, const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out,
                 bool first_on_page);

    // Markdown has no head.
    void begin_page(std::string_view) {}
    void contents_entry(std::string_view id, unsigned depth, std::string_view title, bool title_in_file_bytes = true);
    void end_contents(std::string_view = {}) { contents_depth_ = 0; }
    // The pictures that the page shows more than once are written at its
    // end, as the definitions that their showings refer to.
    void end_page();
    void shared_pictures() {}
    // An ATX heading of the entry's depth in the contents, at most 6, with
    // an anchor of the id.
    void heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                 bool title_in_file_bytes = true);
    // A footnote's text, under an anchor of its id, and its end.
    void begin_footnote(uint32_t heading);
    void end_footnote(uint32_t heading);
    void index(const std::vector<IndexEntry>& entries);

    // The markup of PageMarkup (markup/renderer.h).
    MarkupBuffer& preformatted_target() { return code_; }
    void open_markup(Block b);
    void close_markup(Block b);
    void break_markup();
    void open_link_markup(MarkupBuffer& t, const LinkTarget& link);
    void close_link_markup(MarkupBuffer& t, const LinkTarget& link);
    void drop_link_markup(MarkupBuffer& t, const LinkTarget& link, size_t words_at);
    // Bold for bold and for a colour phrase, italic for italic; underline,
    // colours and fonts have no CommonMark, and a code block no emphasis.
    void open_inline_markup(MarkupBuffer& t, const Inline& i);
    void close_inline_markup(MarkupBuffer& t, const Inline& i);
    void automatic_link_markup(uint32_t heading, std::string_view title);
    void description_on_new_line() { break_line(); }
    void picture_markup(const ShownPicture& shown, PictureFlags where);
    // The picture, and a list of what its areas link to.
    void linked_picture_markup(const ShownPicture& shown, PictureFlags where, std::span<const PictureArea> areas);
    // Markdown has no indentation: a space stands for the indentation's.
    void indent_in_paragraph(unsigned) {
        if (line_has_text_ && pending_spaces_ == 0) pending_spaces_ = 1;
    }

private:
    // A blank line between blocks.
    void part_block();
    // Escapes what would begin a block at the start of the line from
    // line_start_ on, which is complete.
    void finish_line();

    bool first_block_;
    size_t line_start_ = 0;  // where the current line of out_ begins
    MarkupBuffer code_;      // a preformatted block, gathered for its fence
    // The links of the block: where their words begin and end in code_,
    // and their addresses.
    struct CodeLink {
        size_t from, to;
        std::string href;
    };
    std::vector<CodeLink> code_links_;
    // The block as <pre>, escaped as HTML, with its links.
    void write_pre_with_links();
    unsigned contents_depth_ = 0;
};

}  // namespace ipf
