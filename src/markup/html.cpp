/*
 * Writes a help book's page as HTML, or as XHTML for an e-book, by appending tags and text to
 * out_. The head comes first, then the contents list, the text and the closing tags, so the calls
 * must follow that order: tags opened by one method are often closed by another. PageRenderer
 * holds the text state and calls the markup methods, while the dialect supplies the strings in
 * which HTML and XHTML differ. Some markup depends on what comes later, so positions in the buffer
 * are remembered and the text after them is cut off and written again, as for hanging terms and
 * links to other books.
 */
#include "markup/html.h"

#include <string>

#include "helpfile/tables.h"
#include "markup/page_plan.h"

namespace ipf {

namespace {

const char page_style[] =
    "body{margin:0;font:16px/1.5 system-ui,sans-serif;color:#1b1b1b;background:#fdfdfb;display:flex;"
    "align-items:flex-start}\n"
    "nav{position:sticky;top:0;flex:0 0 20em;max-height:100vh;overflow:auto;box-sizing:border-box;"
    "padding:1em 1.2em;border-right:1px solid #d8d8d2;background:#f3f3ef;font-size:.9em}\n"
    "nav ul{list-style:none;margin:0;padding-left:1.1em}nav>ul{padding-left:0}nav li{margin:.15em 0}\n"
    ".contents{font-weight:600;margin:0 0 .5em}\n"
    "main{flex:1;min-width:0;max-width:50em;padding:1em 2.5em 4em}\n"
    "h1,h2,h3,h4,h5,h6{line-height:1.25;margin:1.6em 0 .5em}\n"
    "p{margin:.5em 0}p.cont{margin-top:-.5em}"
    ".term{display:inline-block;text-indent:0;box-sizing:border-box;padding-right:1ch}\n"
    "pre{font:.9em/1.4 ui-monospace,Menlo,Consolas,monospace;background:#f3f3ef;padding:.6em .8em;"
    "overflow-x:auto;box-sizing:border-box;width:max-content;min-width:100%;max-width:calc(100vw - 22rem)}\n"
    "a{color:#0a56a0}:target{background:#fff2a8}\n"
    ".book{margin:.8em 0 0;font-size:1.15em;font-weight:600;color:#5b6577}\n"
    ".phrase-blue{color:#1d4f91;font-weight:600}.phrase-red{color:#a12a2a;font-weight:600}"
    ".phrase-pink{color:#9b2f7d;font-weight:600}\n"
    ".fg-blue{color:#1d4f91}.fg-red{color:#a12a2a}.fg-pink{color:#9b2f7d}.fg-green{color:#2a7030}"
    ".fg-cyan{color:#0f6871}.fg-yellow{color:#735b00}.fg-grey{color:#5f5f5f}\n"
    ".bg-blue{background:#dce8f8}.bg-red{background:#f8dcdc}.bg-pink{background:#f6ddf0}.bg-green{background:#dcf2de}"
    ".bg-cyan{background:#d8f2f4}.bg-yellow{background:#fbf3c4}.bg-grey{background:#e8e8e8}\n"
    "code{font:.95em ui-monospace,Menlo,Consolas,monospace}\n"
    "p.centre{text-align:center}p.right{text-align:right}p.auto{font-size:.95em}\n"
    ".picture{margin:.8em 0}.picture.centre{text-align:center}.picture.right{text-align:right}"
    "img,svg.shown,svg.linked{max-width:100%;height:auto}.fit img,.fit svg{width:100%}"
    ".missing{color:#a12a2a;font-style:italic}\n"
    "svg.shared{position:absolute}svg.linked a rect{fill:#0a56a0;fill-opacity:0}"
    "svg.linked a:hover rect,svg.linked a:focus rect{fill-opacity:.2}\n"
    ".footnote{margin:1em 0;padding:.2em 1em;border-left:3px solid #d8d8d2;font-size:.95em}p.back{font-size:.9em}\n"
    ".index ul{list-style:none;padding-left:0}.index ul ul{padding-left:1.5em}\n"
    "@media (max-width:50em){body{display:block}nav{position:static;max-height:none;border:0}"
    "pre{max-width:calc(100vw - 5rem)}}\n"
    "@media print{nav{display:none}}\n";

// The names of the colours, as classes: none for a colour unknown.
std::string_view colour_name(uint8_t c) {
    // The opening and the closing of inline markup both ask here, and an empty name means no span
    // at either end. A colour added here needs its fg- and bg- classes in page_style to show.
    switch (c) {
        case 1: return "blue";
        case 2: return "red";
        case 3: return "pink";
        case 4: return "green";
        case 5: return "cyan";
        case 6: return "yellow";
        case 15: return "grey";
        default: return {};
    }
}

// This goes into alt text and <title> without escaping, so it must hold no markup characters.
constexpr std::string_view footnote_picture_label = "Picture in a footnote";

// Leaves the span open: close_inline_markup owes one </span> for each call. The prefix brings its
// own hyphen, as in "fg-" and "blue" for class "fg-blue".
void open_span(MarkupBuffer& t, std::string_view prefix, std::string_view colour) {
    t += "<span class=\"";
    t += prefix;
    t += colour;
    t += "\">";
}

}  // namespace

// All three arguments are written as they stand, so the language must be fit for a quoted
// attribute and the style sheet for a <style> element. <body> stays open for the caller to close.
std::string html_head(std::string_view escaped_title, std::string_view style_sheet, std::string_view language) {
    std::string head = "<!DOCTYPE html>\n<html lang=\"";
    head += language;
    head += "\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    head += escaped_title;
    head += "</title>\n<style>\n";
    head += style_sheet;
    head += "</style>\n</head>\n<body>\n";
    return head;
}

// The strings carry the quotes and brackets around the values they join. svg_href, for one, begins
// with the quote that ends the attribute before it, so a change here must be checked against the
// code that appends it.
const HtmlDialect html_dialect{
    .svg_open = "<svg class=\"",
    .svg_href = "\" href=\"",
    .shown_svg_end = " role=\"img\">",
    .linked_svg_end = " role=\"group\">",
    .img_end = "\">",
    .line_break = "<br>\n",
    // A page scrolls a wide block sideways, which the keyboard must reach.
    .pre_open = "<pre tabindex=\"0\">",
    .note_reference = "<a class=\"footnote-ref\" role=\"doc-noteref\" href=\"",
    .note_reference_in_note = "<a class=\"footnote-ref\" role=\"doc-noteref\" href=\"",
    .footnote_open = "<aside class=\"footnote\" role=\"doc-footnote\" id=\"",
    .svg_area_links = false,
};
// XHTML is XML: empty elements must be closed, and the xlink prefix must be declared before
// xlink:href can be used, which each <svg> does for what it contains.
const HtmlDialect xhtml_dialect{
    .svg_open = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" class=\"",
    .svg_href = "\" xlink:href=\"",
    // (EPUB's schema of SVG takes no role "img" or "group".)
    .shown_svg_end = ">",
    .linked_svg_end = ">",
    .img_end = "\"/>",
    .line_break = "<br/>\n",
    // An e-book wraps a wide block.
    .pre_open = "<pre>",
    .note_reference = "<a class=\"footnote-ref\" epub:type=\"noteref\" role=\"doc-noteref\" href=\"",
    .note_reference_in_note = "<a class=\"footnote-ref\" href=\"",
    .footnote_open = "<aside class=\"footnote\" epub:type=\"footnote\" role=\"doc-footnote\" id=\"",
    .svg_area_links = true,
};

// Documents count from 0 and file names from 1: document 0 is text-1.xhtml. Links between
// documents are built from this name, so the files must be stored under it.
std::string ebook_document_name(uint32_t k) { return "text-" + std::to_string(k + 1) + ".xhtml"; }

void HtmlPage::heading_address(MarkupBuffer& t, uint32_t h) {
    // With current at 0, a heading in document 2 gets "text-3.xhtml#" and its id, and one in
    // document 0 just "#" and its id. A heading beyond the end of of_heading gets the short form
    // too.
    if (documents_ && h < documents_->of_heading.size() && documents_->of_heading[h] != documents_->current)
        t += ebook_document_name(documents_->of_heading[h]);
    t += '#';
    t += heading_id(h);
}

// Writes the opening tag alone; the caller adds the words and the </a>.
void HtmlPage::open_heading_link(MarkupBuffer& t, uint32_t h, bool footnote) {
    if (!footnote)
        t += "<a href=\"";
    else
        t += in_footnote_ ? dialect_->note_reference_in_note : dialect_->note_reference;
    heading_address(t, h);
    t += "\">";
}

HtmlPage::HtmlPage(const Book& book, const MarkupTables& tables, std::span<const uint8_t> on_page,
                   MarkupBuffer& out, bool)
    : PageRenderer(book, tables, on_page, out) {}

void HtmlPage::begin_page(std::string_view title) {
    // html_head expects an escaped title, so it is prepared in a buffer of its own before anything
    // reaches out_.
    MarkupBuffer escaped;
    if (title.empty())
        escaped += untitled_title;
    else
        tables_.text_chars.append(escaped, title.data(), title.size());
    out_ += html_head(escaped.view(), page_style, book_.language);
}

// Each entry's <li> stays open, since a deeper entry puts its list inside it. For depths 1, 2, 1
// the second entry opens a <ul> within the first's <li>; the third ends the inner item with </li>,
// then the inner list and the outer item with one </ul></li>. One call opens at most one list,
// hence the limit on how fast the depth may grow.
void HtmlPage::contents_entry(std::string_view id, unsigned depth, std::string_view title, bool title_in_file_bytes) {
    if (contents_depth_ == 0) {
        out_ += "<nav aria-label=\"Contents\">\n<p class=\"contents\">Contents</p>\n<ul>\n";
        contents_depth_ = 1;
    } else if (depth > contents_depth_) {
        out_ += "\n<ul>\n";
        ++contents_depth_;
    } else {
        out_ += "</li>\n";
        for (; contents_depth_ > depth; --contents_depth_) out_ += "</ul></li>\n";
    }
    out_ += "<li><a href=\"#";
    out_ += id;
    out_ += "\">";
    title_text(title, title_in_file_bytes, id);
    out_ += "</a>";
}

void HtmlPage::end_contents(std::string_view book_title) {
    // A depth of 0 means that there was no entry and so no <nav> to close. Otherwise each open
    // level still has an open item: from depth 2 this writes </li></ul> twice. <main> opens in
    // both cases, and end_page closes it.
    if (contents_depth_ > 0) {
        for (; contents_depth_ > 0; --contents_depth_) out_ += "</li>\n</ul>\n";
        out_ += "</nav>\n";
    }
    out_ += "<main>\n";
    if (!book_title.empty()) {
        out_ += "<p class=\"book\">";
        title_text(book_title, true, "");
        out_ += "</p>\n";
    }
}

void HtmlPage::end_page() {
    close_block();
    out_ += "</main>\n</body>\n</html>\n";
}

void HtmlPage::heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                       bool title_in_file_bytes) {
    start_text();
    // The limits 1 to 6 are those of HTML's heading elements, and they keep the number to the
    // single digit written below. Depth 2 with level 4 gives <h2 class="level-4">; depth 8 with
    // level 8 gives <h6 class="level-8">.
    const unsigned shown = depth < 1 ? 1 : depth > 6 ? 6 : depth;
    out_ += "<h";
    out_ += static_cast<char>('0' + shown);
    out_ += " id=\"";
    out_ += id;
    out_ += '"';
    if (level != shown) {
        out_ += " class=\"level-";
        out_ += std::to_string(level);
        out_ += '"';
    }
    out_ += '>';
    // The label for pictures under this heading is copied from the output just written, so it is
    // already escaped and has whatever title_text showed. It must be taken before the closing tag
    // is added.
    const size_t title_at = out_.size();
    title_text(title, title_in_file_bytes, id);
    picture_label_ = "Picture in: ";
    picture_label_ += out_.view(title_at);
    out_ += "</h";
    out_ += static_cast<char>('0' + shown);
    out_ += ">\n";
}

void HtmlPage::open_markup(Block b) {
    // Preformatted blocks leave the paragraph's fields below untouched, as these serve hang(),
    // which rewrites a <p>.
    if (b == Block::preformatted) {
        out_ += dialect_->pre_open;
        return;
    }
    // hang() may later replace this tag, when indent_ holds the new indentation, so the start and
    // the values that the tag is written with are kept apart.
    block_at_ = out_.size();
    block_indent_ = indent_;
    block_continued_ = continued_;
    block_broken_ = hanging_ = false;
    out_ += "<p";
    if (continued_ || align_ != 0) {
        out_ += " class=\"";
        out_ += continued_ ? "cont" : "";
        out_ += continued_ && align_ != 0 ? " " : "";
        out_ += align_ == 4 ? "centre" : align_ == 2 ? "right" : "";
        out_ += '"';
    }
    if (indent_ > 0) {
        out_ += " style=\"margin-left:";
        out_ += std::to_string(indent_);
        out_ += "ch\"";
    }
    out_ += '>';
    // The text begins after the tag, so that hang() can lift out the words without it.
    text_at_ = out_.size();
}

void HtmlPage::close_markup(Block b) { out_ += b == Block::paragraph ? "</p>\n" : "</pre>\n"; }

void HtmlPage::break_markup() {
    out_ += dialect_->line_break;
    // After a line break the text so far is more than one line and can't serve as a term, so
    // indent_in_paragraph starts a new paragraph instead.
    block_broken_ = true;
}

namespace {
constexpr std::string_view other_book_link = "<a class=\"other-book\" href=\"";
}  // namespace

void HtmlPage::open_link_markup(MarkupBuffer& t, const LinkTarget& link) {
    if (link.kind == LinkTarget::Kind::external) {
        // Another help file holds it: its words, with the target named.
        t += "<span class=\"external\" title=\"In another help file: resource ";
        t += std::to_string(link.target);
        t += "\">";
        return;
    }
    if (link.kind == LinkTarget::Kind::other_book) {
        // Its address, which the link's words choose, goes in when it closes.
        t += other_book_link;
        // Marks the spot between the quotes of href="". It is an offset in t, and there is one for
        // the whole page, so such a link must be closed or dropped before the next one opens.
        href_at_ = t.size();
        t += "\">";
        return;
    }
    open_heading_link(t, link.target, link.kind == LinkTarget::Kind::footnote);
}

void HtmlPage::drop_link_markup(MarkupBuffer& t, const LinkTarget&, size_t) {
    // Steps back over the prefix to the "<" of the tag and cuts there, so whatever was written
    // after the tag goes as well. href_at_ is set for links to other books alone, so this suits no
    // other kind.
    t.truncate(href_at_ - other_book_link.size());
}

void HtmlPage::close_link_markup(MarkupBuffer& t, const LinkTarget& link) {
    if (link.kind == LinkTarget::Kind::other_book) {
        // What follows the spot, the end of the tag and the link's words, is set aside, and the
        // address goes in before it. It has to be a copy, since a view would point into the part
        // of the buffer that is cut and overwritten.
        const std::string after(t.view(href_at_));
        t.truncate(href_at_);
        t += open_url_;
        t += after;
    }
    t += link.kind == LinkTarget::Kind::external ? "</span>" : "</a>";
}

void HtmlPage::open_inline_markup(MarkupBuffer& t, const Inline& i) {
    // The order of nesting is fixed: colours outside, then code, strong, em and u. Style is a set
    // of bits, so 3 gives <strong><em>.
    if (const std::string_view c = colour_name(i.phrase); !c.empty()) open_span(t, "phrase-", c);
    if (const std::string_view c = colour_name(i.foreground); !c.empty()) open_span(t, "fg-", c);
    if (const std::string_view c = colour_name(i.background); !c.empty()) open_span(t, "bg-", c);
    if (i.fixed_pitch) t += "<code>";
    if (i.style & 2) t += "<strong>";
    if (i.style & 1) t += "<em>";
    if (i.style & 4) t += "<u>";
}

void HtmlPage::close_inline_markup(MarkupBuffer& t, const Inline& i) {
    // The exact reverse of open_inline_markup, with the same tests. It must get the same values as
    // the opening did, or the tags won't pair.
    if (i.style & 4) t += "</u>";
    if (i.style & 1) t += "</em>";
    if (i.style & 2) t += "</strong>";
    if (i.fixed_pitch) t += "</code>";
    if (!colour_name(i.background).empty()) t += "</span>";
    if (!colour_name(i.foreground).empty()) t += "</span>";
    if (!colour_name(i.phrase).empty()) t += "</span>";
}

void HtmlPage::automatic_link_markup(uint32_t heading, std::string_view title) {
    out_ += "<p class=\"auto\">\xE2\x86\x92 ";
    open_heading_link(out_, heading, false);
    title_text(title, true, heading_id(heading));
    out_ += "</a></p>\n";
}

void HtmlPage::description_on_new_line() {
    close_block();
    // The next open_markup sees this and writes the class "cont", which takes away the gap between
    // the two paragraphs.
    continued_ = true;
}

MarkupBuffer& HtmlPage::open_picture(PictureFlags where) {
    // Preformatted text is written to out_ as well.
    if (where.run_in()) return out_;
    out_ += "<p class=\"picture";
    out_ += where.centre() ? " centre" : where.right() ? " right" : "";
    out_ += where.fit() ? " fit" : "";
    out_ += "\">";
    return out_;
}

void HtmlPage::close_picture(PictureFlags where) {
    if (!where.run_in()) out_ += "</p>\n";
}

namespace {

void put_number(MarkupBuffer& t, std::string_view before, uint32_t n) {
    t += before;
    t += std::to_string(n);
}

// The opening of an SVG picture of this size, which scales as an <img>.
void open_svg(MarkupBuffer& t, const ShownPicture& shown, std::string_view kind, const HtmlDialect& dialect) {
    // The tag is left without its ">", which the caller adds with the dialect's ending. The
    // viewBox has the picture's own size, so for 200 by 100 pixels one unit of the drawing is one
    // pixel, however far the style sheet scales it.
    t += dialect.svg_open;
    t += kind;
    put_number(t, "\" width=\"", shown.width);
    put_number(t, "\" height=\"", shown.height);
    put_number(t, "\" viewBox=\"0 0 ", shown.width);
    put_number(t, " ", shown.height);
    t += '"';
}

// The picture inside an SVG: a reference to the one written once, or the
// picture itself.
void svg_picture(MarkupBuffer& t, const ShownPicture& shown, const HtmlDialect& dialect) {
    // Shared numbers start above 0, which marks a picture written in place. The id "picture-" and
    // number must be the one that shared_pictures gives it.
    if (shown.shared != 0) {
        t += "<use";
        // "<use" has no attribute before it whose quote needs closing, so the first character of
        // svg_href is dropped: <use href="#picture-3"/>.
        t += dialect.svg_href.substr(1);
        put_number(t, "#picture-", shown.shared);
        t += "\"/>";
        return;
    }
    put_number(t, "<image width=\"", shown.width);
    put_number(t, "\" height=\"", shown.height);
    t += dialect.svg_href;
    t += shown.uri;
    t += "\"/>";
}

void missing_picture(MarkupBuffer& t, const ShownPicture& shown) {
    t += "<span class=\"missing\">[a picture that cannot be shown: ";
    t += shown.why;
    t += "]</span>";
}

}  // namespace

void HtmlPage::svg_title(MarkupBuffer& t) const {
    t += "<title>";
    t += picture_label_;
    t += "</title>";
}

void HtmlPage::picture_markup(const ShownPicture& shown, PictureFlags where) {
    MarkupBuffer& t = open_picture(where);
    // The reason is tested first: when there is one, neither the address nor the size is used.
    if (!shown.why.empty()) {
        missing_picture(t, shown);
    } else if (shown.shared != 0) {
        // Shown again: it refers to the picture written once.
        open_svg(t, shown, "shown", *dialect_);
        t += dialect_->shown_svg_end;
        svg_title(t);
        svg_picture(t, shown, *dialect_);
        t += "</svg>";
    } else {
        t += "<img src=\"";
        t += shown.uri;
        put_number(t, "\" width=\"", shown.width);
        put_number(t, "\" height=\"", shown.height);
        t += "\" alt=\"";
        t += picture_label_;
        t += dialect_->img_end;
    }
    close_picture(where);
}

// Its areas are links over the picture, in an SVG that scales with it:
// rectangles in the picture's own pixels, whose rows the help file counts
// from the bottom.
void HtmlPage::open_area_link(const PictureArea& a) {
    open_heading_link(out_, a.target, a.kind == PictureArea::Kind::footnote);
}

// A link of an SVG picture's area: SVG's own element, in XHTML with its
// address as XLink has it.
void HtmlPage::open_svg_area_link(const PictureArea& a) {
    if (!dialect_->svg_area_links) {
        open_area_link(a);
        return;
    }
    // An area that leads to a footnote has the class here but not the epub:type and role of
    // note_reference.
    out_ += a.kind == PictureArea::Kind::footnote ? "<a class=\"footnote-ref\" xlink:href=\"" : "<a xlink:href=\"";
    heading_address(out_, a.target);
    out_ += "\">";
}

void HtmlPage::linked_picture_markup(const ShownPicture& shown, PictureFlags where,
                                     std::span<const PictureArea> areas) {
    if (!shown.why.empty()) {
        // What the areas lead to, under the reason.
        picture_markup(shown, where);
        if (areas.empty()) return;
        // A picture in a line leaves its paragraph open, and a <ul> can't stand inside a <p>.
        close_block();
        out_ += "<ul class=\"picture-links\">\n";
        for (const PictureArea& a : areas) {
            out_ += "<li>";
            open_area_link(a);
            area_title(a);
            out_ += "</a></li>\n";
        }
        out_ += "</ul>\n";
        return;
    }
    // t is out_ itself. The loop below relies on that: open_svg_area_link writes to out_ while the
    // rest goes to t, and the pieces must come out in order.
    MarkupBuffer& t = open_picture(where);
    open_svg(t, shown, "linked", *dialect_);
    t += dialect_->linked_svg_end;
    svg_title(t);
    svg_picture(t, shown, *dialect_);
    for (const PictureArea& a : areas) {
        open_svg_area_link(a);
        t += "<title>";
        area_title(a);
        t += "</title><rect";
        if (a.whole) {
            t += " width=\"100%\" height=\"100%\"";
        } else {
            // SVG counts rows from the top. In a picture 200 high, an area at y 30 with height 50
            // starts at 200 - 30 - 50 = 120. An area that reaches the top edge or passes it starts
            // at 0; the test comes first because the unsigned subtraction would wrap.
            const uint32_t top = uint32_t{a.y} + a.height < shown.height ? shown.height - a.y - a.height : 0;
            put_number(t, " x=\"", a.x);
            put_number(t, "\" y=\"", top);
            put_number(t, "\" width=\"", a.width);
            put_number(t, "\" height=\"", a.height);
            t += '"';
        }
        t += "/></a>";
    }
    t += "</svg>";
    close_picture(where);
}

void HtmlPage::shared_pictures() {
    // Nothing is written when no picture is shared. Otherwise the drawing has no size and is
    // hidden from screen readers: it just holds the definitions that each <use> refers to.
    if (!pictures_ || pictures_->shared().empty()) return;
    out_ += dialect_->svg_open;
    out_ += "shared\" width=\"0\" height=\"0\" aria-hidden=\"true\"><defs>\n";
    for (const ShownPicture* p : pictures_->shared()) {
        put_number(out_, "<image id=\"picture-", p->shared);
        put_number(out_, "\" width=\"", p->width);
        put_number(out_, "\" height=\"", p->height);
        out_ += dialect_->svg_href;
        out_ += p->uri;
        out_ += "\"/>\n";
    }
    out_ += "</defs></svg>\n";
}

void HtmlPage::begin_footnote(uint32_t heading) {
    start_text();
    // A footnote that nothing refers to is text where it stands: a reader
    // may hide a note, and this one has no reference to show it from.
    footnote_referred_ = referenced_from(heading) >= 0;
    out_ += footnote_referred_ ? dialect_->footnote_open : "<div class=\"footnote\" id=\"";
    out_ += heading_id(heading);
    out_ += "\">\n";
    in_footnote_ = true;
    picture_label_ = footnote_picture_label;
}

void HtmlPage::end_footnote(uint32_t heading) {
    close_block();
    in_footnote_ = false;
    // A negative number means that nothing refers to the footnote, and it then gets no link back.
    // The signed 64-bit type leaves room for that beside every 32-bit heading number.
    if (const int64_t from = referenced_from(heading); from >= 0) {
        out_ += "<p class=\"back\">";
        open_heading_link(out_, static_cast<uint32_t>(from), false);
        out_ += "\xE2\x86\xA9 Back</a></p>\n";
    }
    out_ += footnote_referred_ ? "</aside>\n" : "</div>\n";
}

void HtmlPage::index(const std::vector<IndexEntry>& entries) {
    close_block();
    out_ += "<section class=\"index\">\n<h1 id=\"index\">Index</h1>\n<ul>\n";
    bool main_open = false, sub_open = false;
    auto entry = [&](const IndexEntry& e) {
        // An entry whose heading isn't on the page stays as plain words, since a link would lead
        // nowhere.
        const bool linked = on_page(e.heading);
        if (linked) open_heading_link(out_, e.heading, false);
        title_text(e.text, true, "");
        if (linked) out_ += "</a>";
    };
    for (const IndexEntry& e : entries) {
        // Sub-entries belong to the main entry before them, whose <li> is still open. A main
        // entry, two subs and another main give <li>, <ul> with two items, then </ul></li> and a
        // new <li>. A sub-entry with no main entry before it is written as a main one.
        if (e.sub && main_open) {
            if (!sub_open) out_ += "\n<ul>\n";
            sub_open = true;
            out_ += "<li>";
            entry(e);
            out_ += "</li>\n";
            continue;
        }
        if (sub_open) out_ += "</ul>";
        if (main_open) out_ += "</li>\n";
        sub_open = false;
        main_open = true;
        out_ += "<li>";
        entry(e);
    }
    // The last main entry has no successor to close it, so its list and item end here.
    if (sub_open) out_ += "</ul>";
    if (main_open) out_ += "</li>\n";
    out_ += "</ul>\n</section>\n";
}

void HtmlPage::indent_in_paragraph(unsigned n) {
    // A term can hang once per paragraph, from its first line, and only towards a deeper
    // indentation. hang() reads indent_ rather than n, so indent_ must already hold the new value;
    // being deeper than block_indent_ keeps its subtraction from wrapping.
    if (line_has_text_ && !block_broken_ && !hanging_ && n > block_indent_) {
        hang();
    } else {
        close_block();
        continued_ = true;
    }
}

void HtmlPage::hang() {
    // An open link must end inside the term: its tag would otherwise straddle the new </span>, and
    // the rewriting would shift the offset in href_at_.
    close_link();
    const std::string before(out_.view(text_at_));
    // From indentation 2 to 12 the gap is 10. The paragraph gets a margin of 12ch and a first line
    // drawn back by 10ch, so the term starts at 2ch and its box, at least 10ch wide, brings the
    // description to 12ch. A longer term pushes the description on.
    const std::string gap = std::to_string(indent_ - block_indent_);
    out_.truncate(block_at_);
    out_ += "<p";
    if (block_continued_) out_ += " class=\"cont\"";
    out_ += " style=\"margin-left:";
    out_ += std::to_string(indent_);
    out_ += "ch;text-indent:-";
    out_ += gap;
    out_ += "ch\"><span class=\"term\" style=\"min-width:";
    out_ += gap;
    out_ += "ch\">";
    out_ += before;
    // The gap is a space as well, which text taken from the page keeps
    // between the term and its description; at the end of the term's box
    // it takes no room.
    out_ += " </span>";
    // text_at_ still points where the old tag ended, so this flag also keeps a second hang from
    // using it.
    hanging_ = true;
    // The term's box makes the gap now, so spaces still waiting to be written would widen it.
    pending_spaces_ = 0;
}

}  // namespace ipf
