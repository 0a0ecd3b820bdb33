// The page as one self-contained HTML5 document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "markup/renderer.h"

namespace ipf {

// The head of an HTML page of this program's, up to and with <body>, with
// the title (already escaped) and a style sheet: the help file's page and
// the archive's index share it, each with a style sheet of its own.
std::string html_head(std::string_view escaped_title, std::string_view style_sheet, std::string_view language);

// The content documents of an e-book, of which a page is one: XHTML, whose
// links to a heading of another document name that document's file.
struct EbookDocuments {
    std::span<const uint32_t> of_heading;  // each heading's document, by number
    uint32_t current = 0;
};
// The file of an e-book's content document k, from 0.
std::string ebook_document_name(uint32_t k);

// What the page's two dialects write differently: HTML for a page of its
// own, XHTML for an e-book's content document, whose reader shows its
// footnotes where they are referred to.
struct HtmlDialect {
    std::string_view svg_open;        // up to the class's value
    std::string_view svg_href;        // an SVG element's address attribute, up to its value
    std::string_view shown_svg_end;   // of the opening tag of a picture shown again
    std::string_view linked_svg_end;  // of the opening tag of a picture whose areas link
    std::string_view img_end;         // after the alt's value
    std::string_view line_break;
    std::string_view pre_open;
    std::string_view note_reference;  // a link to a footnote, up to its address
    // The same from within a footnote (a reader shows no note within a
    // note: there it is a link to follow, which keeps its words).
    std::string_view note_reference_in_note;
    std::string_view footnote_open;   // a footnote referred to, up to its id
    bool svg_area_links;              // a linked area is SVG's own <a> with XLink's address
};
extern const HtmlDialect html_dialect, xhtml_dialect;

class HtmlPage final : public PageRenderer<HtmlPage> {
public:
    static constexpr Characters::Escaping text_escaping = Characters::Escaping::html;
    static constexpr Characters::Escaping code_escaping = Characters::Escaping::html;
    static constexpr bool links_in_preformatted = true;
    static constexpr bool markup_in_preformatted = true;
    static constexpr bool run_in_pictures = true;

    // first_on_page means nothing here: an HTML block needs no parting.
    HtmlPage(const Book& book, const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out,
             bool first_on_page);

    // The head, with the title in the help file's bytes.
    void begin_page(std::string_view title);
    // Depth: the entry's place in the contents tree, from 1, at most one
    // more than the entry's before.
    void contents_entry(std::string_view id, unsigned depth, std::string_view title, bool title_in_file_bytes = true);
    // Ends the contents; the book's own title (in the file's bytes), when
    // it has one, is the first line of the text.
    void end_contents(std::string_view book_title = {});
    void end_page();
    // A heading, with an empty title shown as its id: a heading element of
    // its depth in the contents (so that no level is skipped), at most 6,
    // with its level in a class where the two differ.
    void heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                 bool title_in_file_bytes = true);
    // A footnote's text, which no contents list shows, and its end.
    void begin_footnote(uint32_t heading);
    void end_footnote(uint32_t heading);
    // The keyword index: each entry links to its heading when the page
    // holds it.
    void index(const std::vector<IndexEntry>& entries);
    // The pictures that the page shows more than once, written once at the
    // start of the text, where each showing refers to them.
    void shared_pictures();
    // Writes the page as a content document of an e-book: XHTML, its
    // footnotes marked for the reader to show where they are referred to.
    void use_ebook_documents(const EbookDocuments& documents) {
        documents_ = &documents;
        dialect_ = &xhtml_dialect;
    }
    // Closes what the text left open.
    void end_document() { close_block(); }

    // The markup of PageMarkup (markup/renderer.h).
    MarkupBuffer& preformatted_target() { return out_; }
    void open_markup(Block b);
    void close_markup(Block b);
    void break_markup();
    void open_link_markup(MarkupBuffer& t, const LinkTarget& link);
    void close_link_markup(MarkupBuffer& t, const LinkTarget& link);
    void drop_link_markup(MarkupBuffer& t, const LinkTarget& link, size_t words_at);
    void open_inline_markup(MarkupBuffer& t, const Inline& i);
    void close_inline_markup(MarkupBuffer& t, const Inline& i);
    void automatic_link_markup(uint32_t heading, std::string_view title);
    void description_on_new_line();
    void picture_markup(const ShownPicture& shown, PictureFlags where);
    void linked_picture_markup(const ShownPicture& shown, PictureFlags where, std::span<const PictureArea> areas);
    // HTML indents whole paragraphs: the first line of one keeps what it
    // holds before the indentation, and otherwise the text goes on in a new
    // paragraph.
    void indent_in_paragraph(unsigned n);

private:
    // The paragraph of a picture that is a block, or nothing for one in a
    // line; returns where the picture goes: out_, where all text goes.
    MarkupBuffer& open_picture(PictureFlags where);
    void close_picture(PictureFlags where);
    void open_area_link(const PictureArea& a);
    // The name of a picture in an SVG: its label, as <title>.
    void svg_title(MarkupBuffer& t) const;
    void open_svg_area_link(const PictureArea& a);
    // The paragraph's text so far goes into the space before the
    // indentation that begins now, as a term before its description.
    void hang();

    // Where the open paragraph's tag and its text begin in out_, its
    // indentation, and whether it has a line break or a hanging start yet.
    size_t block_at_ = 0, text_at_ = 0;
    unsigned block_indent_ = 0;
    bool block_continued_ = false, block_broken_ = false, hanging_ = false;
    unsigned contents_depth_ = 0;  // contents lists open
    size_t href_at_ = 0;           // where the open link to another book's address goes
    const EbookDocuments* documents_ = nullptr;  // null for an HTML page
    const HtmlDialect* dialect_ = &html_dialect;
    bool in_footnote_ = false;
    bool footnote_referred_ = false;  // the open footnote's: an aside, else text
    // What a picture is named by, escaped: the help file holds no words
    // for it, so the title of the heading it stands under.
    std::string picture_label_ = "Picture";
    // The address of heading h: its id, after its document's file where
    // that is another.
    void heading_address(MarkupBuffer& t, uint32_t h);
    // A link to heading h, to a footnote when it is one: its opening tag.
    void open_heading_link(MarkupBuffer& t, uint32_t h, bool footnote);
};

}  // namespace ipf
