#include "markup/html.h"

#include <string>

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
    "p{margin:.5em 0}p.cont{margin-top:-.5em}.term{display:inline-block;text-indent:0}\n"
    "pre{font:.9em/1.4 ui-monospace,Menlo,Consolas,monospace;background:#f3f3ef;padding:.6em .8em;"
    "overflow-x:auto}\n"
    "a{color:#0a56a0}:target{background:#fff2a8}\n"
    ".book{margin:.8em 0 0;font-size:1.15em;font-weight:600;color:#5b6577}\n"
    "@media (max-width:50em){body{display:block}nav{position:static;max-height:none;border:0}}\n"
    "@media print{nav{display:none}}\n";

}  // namespace

std::string html_head(std::string_view escaped_title, std::string_view style_sheet) {
    std::string head =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    head += escaped_title;
    head += "</title>\n<style>\n";
    head += style_sheet;
    head += "</style>\n</head>\n<body>\n";
    return head;
}

HtmlPage::HtmlPage(const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out, bool)
    : PageRenderer(tables, on_page, out) {}

void HtmlPage::begin_page(std::string_view title) {
    MarkupBuffer escaped;
    if (title.empty())
        escaped += "Help file";
    else
        tables_.text_chars.append(escaped, title.data(), title.size());
    out_ += html_head(escaped.view(), page_style);
}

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
    title_text(title, title_in_file_bytes, id);
    out_ += "</h";
    out_ += static_cast<char>('0' + shown);
    out_ += ">\n";
}

void HtmlPage::open_markup(Block b) {
    if (b == Block::preformatted) {
        out_ += "<pre>";
        return;
    }
    block_at_ = out_.size();
    block_indent_ = indent_;
    block_continued_ = continued_;
    block_broken_ = hanging_ = false;
    out_ += "<p";
    if (continued_) out_ += " class=\"cont\"";
    if (indent_ > 0) {
        out_ += " style=\"margin-left:";
        out_ += std::to_string(indent_);
        out_ += "ch\"";
    }
    out_ += '>';
    text_at_ = out_.size();
}

void HtmlPage::close_markup(Block b) { out_ += b == Block::paragraph ? "</p>\n" : "</pre>\n"; }

void HtmlPage::break_markup() {
    out_ += "<br>\n";
    block_broken_ = true;
}

void HtmlPage::open_link_markup(MarkupBuffer& t, uint32_t heading) {
    t += "<a href=\"#";
    t += heading_id(heading);
    t += "\">";
}

void HtmlPage::close_link_markup(MarkupBuffer& t, uint32_t) { t += "</a>"; }

void HtmlPage::indent_in_paragraph(unsigned n) {
    if (line_has_text_ && !block_broken_ && !hanging_ && n > block_indent_) {
        hang();
    } else {
        close_block();
        continued_ = true;
    }
}

void HtmlPage::hang() {
    close_link();
    const std::string before(out_.view(text_at_));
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
    out_ += "</span>";
    hanging_ = true;
    pending_spaces_ = 0;
}

}  // namespace ipf
