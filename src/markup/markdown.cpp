/*
 * Turns the renderer's calls into CommonMark in out_. Blocks are parted by part_block, and a
 * paragraph is written in place, line by line, with line_start_ marking the line that finish_line
 * later corrects. Preformatted text takes another path: it gathers in code_, with its links'
 * offsets in code_links_, and close_markup then picks a backtick fence or an HTML pre block. The
 * link methods tell the two paths apart by comparing the buffer they are given with code_. Shared
 * pictures are only referred to where they are shown, and end_page writes their definitions.
 */
#include "markup/markdown.h"

#include <string>

namespace ipf {

MarkdownPage::MarkdownPage(const Book& book, const MarkupTables& tables, std::span<const uint8_t> on_page,
                           MarkupBuffer& out, bool first_on_page)
    : PageRenderer(book, tables, on_page, out), first_block_(first_on_page) {}

void MarkdownPage::contents_entry(std::string_view id, unsigned depth, std::string_view title,
                                  bool title_in_file_bytes) {
    // Depth 0 means that no list has begun, so the first entry writes the title and sits at level
    // 1 whatever its depth. Later entries go at most one level deeper at a time: depth 3 straight
    // after level 1 is written at level 2.
    if (contents_depth_ == 0) {
        out_ += "**Contents**\n\n";
        first_block_ = false;
        contents_depth_ = 1;
    } else if (depth > contents_depth_) {
        ++contents_depth_;
    } else if (depth < contents_depth_) {
        contents_depth_ = depth;
    }
    // Two spaces a level match the width of "- ", so a nested item lines up with its parent's
    // words: level 3 is indented by 4.
    out_.append(2 * (contents_depth_ - 1), ' ');
    out_ += "- [";
    title_text(title, title_in_file_bytes, id);
    out_ += "](#";
    out_ += id;
    out_ += ")\n";
}

void MarkdownPage::part_block() {
    // One newline is enough for a blank line because each block ends its own last line.
    if (!first_block_) out_ += '\n';
    first_block_ = false;
}

void MarkdownPage::heading(std::string_view id, unsigned depth, unsigned, std::string_view title,
                           bool title_in_file_bytes) {
    start_text();
    // Depth 0 becomes 1 and depth 8 becomes 6, as ATX headings have levels 1 to 6.
    const unsigned shown = depth < 1 ? 1 : depth > 6 ? 6 : depth;
    part_block();
    out_.append(shown, '#');
    out_ += " <a id=\"";
    out_ += id;
    out_ += "\"></a>";
    title_text(title, title_in_file_bytes, id);
    out_ += '\n';
}

void MarkdownPage::open_markup(Block) {
    part_block();
    // Taken after part_block, whose newline would otherwise count as part of the line.
    line_start_ = out_.size();
    code_.clear();
    code_links_.clear();
}

void MarkdownPage::close_markup(Block b) {
    if (b == Block::paragraph) {
        finish_line();
        out_ += '\n';
        return;
    }
    // Link markup inside a fence would show as plain characters, so a block with links goes out as
    // HTML.
    if (!code_links_.empty()) {
        write_pre_with_links();
        return;
    }
    // A fence longer than any run of backticks in the block.
    size_t longest = 0;
    for (size_t k = 0, run = 0; k < code_.size(); ++k) {
        run = code_[k] == '`' ? run + 1 : 0;
        if (run > longest) longest = run;
    }
    // A block whose longest run is 3 backticks gets a fence of 4; one with none gets the minimum
    // of 3.
    const std::string fence(longest < 3 ? 3 : longest + 1, '`');
    out_ += fence;
    out_ += '\n';
    out_ += code_.view();
    out_ += '\n';
    out_ += fence;
    out_ += '\n';
    code_.clear();
}

void MarkdownPage::break_markup() {
    // The finished line is corrected before line_start_ moves on to the next. The backslash before
    // the newline is a hard line break.
    finish_line();
    out_ += "\\\n";
    line_start_ = out_.size();
}

void MarkdownPage::write_pre_with_links() {
    out_ += "<pre>";
    size_t at = 0;
    // Copies code_ from where the last call stopped up to the given offset, so the links must lie
    // in order and not overlap for the text to come out once.
    auto escaped = [&](size_t to) {
        for (; at < to; ++at) {
            const char c = code_[at];
            if (c == '&') out_ += "&amp;";
            else if (c == '<') out_ += "&lt;";
            else if (c == '>') out_ += "&gt;";
            else out_ += c;
        }
    };
    for (const CodeLink& l : code_links_) {
        escaped(l.from);
        out_ += "<a href=\"";
        out_ += l.href;
        out_ += "\">";
        escaped(l.to);
        out_ += "</a>";
    }
    escaped(code_.size());
    out_ += "</pre>\n";
    code_.clear();
    code_links_.clear();
}

void MarkdownPage::open_link_markup(MarkupBuffer& t, const LinkTarget& link) {
    // Another help file's heading: its words alone.
    if (link.kind == LinkTarget::Kind::external) return;
    if (&t == &code_) {
        std::string href;
        if (link.kind == LinkTarget::Kind::other_book) {
            href = open_url_;
        } else {
            href += '#';
            href += heading_id(link.target);
        }
        // The link starts out empty; close_link_markup sets its end once the words are in code_.
        code_links_.push_back({code_.size(), code_.size(), std::move(href)});
        return;
    }
    // A word's "!" just before would make the link an image.
    if (t.size() > 0 && t[t.size() - 1] == '!') t.insert(t.size() - 1, '\\');
    t += '[';
}

void MarkdownPage::drop_link_markup(MarkupBuffer& t, const LinkTarget&, size_t words_at) {
    // A link of a preformatted block is kept beside its text; one of
    // running text is its "[" (a "!" escaped before it reads as itself).
    if (&t == &code_) {
        if (!code_links_.empty()) code_links_.pop_back();
        t.truncate(words_at);
    } else {
        // Steps back over the "[" that open_link_markup put just before the words.
        t.truncate(words_at - 1);
    }
}

void MarkdownPage::close_link_markup(MarkupBuffer& t, const LinkTarget& link) {
    if (link.kind == LinkTarget::Kind::external) return;
    if (&t == &code_) {
        if (!code_links_.empty()) {
            code_links_.back().to = code_.size();
            // Takes the address as it stands at the link's end, replacing the one stored when it
            // opened.
            if (link.kind == LinkTarget::Kind::other_book) code_links_.back().href = open_url_;
        }
        return;
    }
    if (link.kind == LinkTarget::Kind::other_book) {
        t += "](";
        t += open_url_;
        t += ')';
        return;
    }
    t += "](#";
    t += heading_id(link.target);
    t += ')';
}

void MarkdownPage::open_inline_markup(MarkupBuffer& t, const Inline& i) {
    if (block_ == Block::preformatted) return;
    // Bold goes outside italic, and a phrase that is also bold still gets a single pair of
    // asterisks. Style 3 opens with "***"; close_inline_markup undoes the two in reverse order.
    if ((i.style & 2) != 0 || i.phrase != 0) t += "**";
    if ((i.style & 1) != 0) t += '*';
}

void MarkdownPage::close_inline_markup(MarkupBuffer& t, const Inline& i) {
    if (block_ == Block::preformatted) return;
    if ((i.style & 1) != 0) t += '*';
    if ((i.style & 2) != 0 || i.phrase != 0) t += "**";
}

void MarkdownPage::automatic_link_markup(uint32_t heading, std::string_view title) {
    const std::string id = heading_id(heading);
    part_block();
    out_ += "\xE2\x86\x92 [";
    title_text(title, true, id);
    out_ += "](#";
    out_ += id;
    out_ += ")\n";
}

void MarkdownPage::picture_markup(const ShownPicture& shown, PictureFlags) {
    part_block();
    if (!shown.why.empty()) {
        // The escaped brackets keep the message from being read as a link.
        out_ += "*\\[a picture that cannot be shown: ";
        out_ += shown.why;
        out_ += "\\]*\n";
    } else if (shown.shared != 0) {
        out_ += "![][picture-";
        out_ += std::to_string(shown.shared);
        out_ += "]\n";
    } else {
        out_ += "![](";
        out_ += shown.uri;
        out_ += ")\n";
    }
}

void MarkdownPage::linked_picture_markup(const ShownPicture& shown, PictureFlags where,
                                         std::span<const PictureArea> areas) {
    picture_markup(shown, where);
    if (!areas.empty()) out_ += '\n';
    for (const PictureArea& a : areas) {
        const std::string id = heading_id(a.target);
        out_ += "- [";
        area_title(a);
        out_ += "](#";
        out_ += id;
        out_ += ")\n";
    }
}

void MarkdownPage::end_page() {
    close_block();
    if (!pictures_ || pictures_->shared().empty()) return;
    // A link definition cannot interrupt a paragraph, so a blank line must come before the first
    // one.
    part_block();
    for (const ShownPicture* p : pictures_->shared()) {
        out_ += "[picture-";
        out_ += std::to_string(p->shared);
        out_ += "]: ";
        out_ += p->uri;
        out_ += '\n';
    }
}

void MarkdownPage::begin_footnote(uint32_t heading) {
    start_text();
    part_block();
    out_ += "<a id=\"";
    out_ += heading_id(heading);
    out_ += "\"></a>\n";
}

void MarkdownPage::end_footnote(uint32_t heading) {
    close_block();
    const int64_t from = referenced_from(heading);
    // A negative result means there is no heading to go back to, so the footnote ends without a
    // link.
    if (from < 0) return;
    part_block();
    out_ += "[\xE2\x86\xA9 Back](#";
    out_ += heading_id(static_cast<uint32_t>(from));
    out_ += ")\n";
}

void MarkdownPage::index(const std::vector<IndexEntry>& entries) {
    close_block();
    part_block();
    out_ += "# <a id=\"index\"></a>Index\n\n";
    bool main_seen = false;
    for (const IndexEntry& e : entries) {
        // A sub-entry with no entry before it has no parent to nest under, so it is written at the
        // top level.
        const bool sub = e.sub && main_seen;
        main_seen = true;
        out_ += sub ? "  - " : "- ";
        // Entries whose heading is not on this page stay as plain words, since their anchor would
        // not exist.
        const bool linked = on_page(e.heading);
        if (linked) out_ += '[';
        title_text(e.text, true, "");
        if (linked) {
            out_ += "](#";
            out_ += heading_id(e.heading);
            out_ += ')';
        }
        out_ += '\n';
    }
}

void MarkdownPage::finish_line() {
    // Spaces at the start of a line could make it code.
    size_t lead = line_start_;
    while (lead < out_.size() && out_[lead] == ' ') ++lead;
    out_.erase(line_start_, lead - line_start_);
    // An empty line has no first character to look at.
    if (line_start_ >= out_.size()) return;
    const char c = out_[line_start_];
    // These would begin a list, a heading underline or a fence: "- x" becomes "\- x".
    if (c == '-' || c == '+' || c == '=' || c == '~') {
        out_.insert(line_start_, '\\');
        return;
    }
    // "1." or "1)" would begin an ordered list.
    size_t k = line_start_;
    while (k < out_.size() && k - line_start_ < 10 && out_[k] >= '0' && out_[k] <= '9') ++k;
    // The backslash goes before the mark, since one before a digit would show as itself: "12. May"
    // becomes "12\. May". A number followed by anything else is left alone.
    if (k > line_start_ && k < out_.size() && (out_[k] == '.' || out_[k] == ')')) out_.insert(k, '\\');
}

}  // namespace ipf
