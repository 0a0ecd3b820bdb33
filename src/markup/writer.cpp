/*
 * Turns a stream of words, spaces, line ends and margin changes into an HTML or Markdown page.
 * Dictionary words are escaped once into shared tables, and the writer then appends them by
 * number. What stands between words is held as pending state, and begin_text writes it when the
 * next word comes, so whatever trails at the end of a block is dropped. Blocks open with their
 * first word and end in close_block, which also ends an open link and completes the last Markdown
 * line. A Markdown code block is gathered aside, because its fence depends on its content.
 */
#include "markup/writer.h"

#include <cstring>

namespace ipf {

namespace {

// UTF-8 of a character of the Basic Multilingual Plane; returns its length.
unsigned encode(uint16_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    // Two bytes carry 5 and 6 bits: U+00E9 gives C3 A9, as 0xE9 >> 6 is 3 and its low six bits are
    // 0x29.
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes carry 4, 6 and 6 bits: U+2022 gives E2 80 A2.
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

void append_char(MarkupBuffer& out, uint16_t c) {
    char b[3];
    out += std::string_view(b, encode(c, b));
}

// The ASCII characters that CommonMark may read as markup wherever they
// stand; those that only begin a block are escaped by finish_line.
constexpr std::string_view markdown_specials = "\\`*_[]<>&#";

// The classes styled here (contents, book, cont, term) are written by the methods below, so a
// rename has to be made in both places.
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

// Works out the output of each byte value in advance, so that append only copies. The page is kept
// by reference for looking up pairs and must outlive this object.
Characters::Characters(const CodePage& page, Escaping escaping) : page_(page) {
    for (unsigned b = 0; b < 256; ++b) {
        Glyph& g = glyph_[b];
        uint16_t c = page.bytes[b];
        plain_[b] = false;
        // A first byte has no text of its own. Length 0 sends append to the pair lookup, and the
        // byte stays out of the plain runs.
        if (c == CodePage::first_of_pair) {
            g.len = 0;
            continue;
        }
        if (c == 0) c = CodePage::none;
        const char* escaped = nullptr;
        if (escaping == Escaping::html)
            escaped = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (escaped) {
            g.len = static_cast<uint8_t>(std::strlen(escaped));
            std::memcpy(g.bytes, escaped, g.len);
        } else if (escaping == Escaping::markdown && c < 0x80 && markdown_specials.find(static_cast<char>(c)) !=
                                                                     std::string_view::npos) {
            g.len = 2;
            g.bytes[0] = '\\';
            g.bytes[1] = static_cast<char>(c);
        } else {
            g.len = static_cast<uint8_t>(encode(c, g.bytes));
            // Plain means that the output is the very same byte, so whole runs can be copied
            // unchanged. An escaped character fails this, and so does a byte below 0x80 that the
            // page maps to some other character.
            plain_[b] = g.len == 1 && static_cast<uint8_t>(g.bytes[0]) == b;
        }
    }
}

// Alternates between copying the longest run of plain bytes in one piece and writing a single
// glyph or pair. Each pass advances by at least one byte, so the loop ends on malformed input too.
void Characters::append(MarkupBuffer& out, const char* bytes, size_t n) const {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    size_t i = 0;
    while (i < n) {
        size_t k = i;
        while (k < n && plain_[b[k]]) ++k;
        if (k > i) {
            out += std::string_view(bytes + i, k - i);
            i = k;
            if (i == n) return;
        }
        const Glyph& g = glyph_[b[i]];
        if (g.len != 0) {
            out += std::string_view(g.bytes, g.len);
            ++i;
            continue;
        }
        // A first byte at the very end has no partner, and b[i + 1] must not be read there.
        const uint16_t c = i + 1 < n ? page_.pair(b[i], b[i + 1]) : CodePage::none;
        append_char(out, c);
        i += c != CodePage::none ? 2 : 1;
    }
}

// The initializers run in the order of the declarations: both character tables have to exist
// before prepare uses them for the words. For HTML the second word list stays empty, as
// code_words() returns text_words.
MarkupTables::MarkupTables(Format f, const CodePage& page, const Dictionary& dict)
    : format(f),
      text_chars(page, f == Format::html ? Characters::Escaping::html : Characters::Escaping::markdown),
      code_chars(page, f == Format::html ? Characters::Escaping::html : Characters::Escaping::none),
      text_words(prepare(dict, text_chars)),
      code_words_(f == Format::html ? Words{} : prepare(dict, code_chars)) {}

MarkupTables::Words MarkupTables::prepare(const Dictionary& dict, const Characters& chars) {
    Words w;
    w.word.resize(dict.wordp.size());
    for (size_t d = 0; d < dict.wordp.size(); ++d) {
        const Word& source = dict.wordp[d];
        // Words are recorded as offsets, not pointers, because the buffer may move as it grows.
        const size_t at = w.chars.size();
        chars.append(w.chars, dict.lexicon.data() + source.off, source.len);
        w.word[d] = {static_cast<uint32_t>(at), static_cast<uint32_t>(w.chars.size() - at)};
    }
    // The last word needs readable bytes after it as well; the others have at least this padding
    // behind them.
    w.chars.append(MarkupBuffer::short_word, '\0');
    return w;
}

MarkupWriter::MarkupWriter(const MarkupTables& tables, std::span<const uint8_t> on_page, MarkupBuffer& out,
                           bool first_on_page)
    : format_(tables.format),
      tables_(tables),
      on_page_(on_page),
      out_(out),
      first_block_(first_on_page) {}

std::string MarkupWriter::heading_id(uint32_t h) {
    char digits[16];
    char* d = digits + sizeof digits;
    // Digits are written from the end of the array backwards. The sum is made in 64 bits so that
    // the largest h does not wrap to 0, which would leave "h" without a number. Heading 0 gives
    // "h1", heading 41 "h42".
    for (uint64_t v = uint64_t{h} + 1; v > 0; v /= 10) *--d = static_cast<char>('0' + v % 10);
    *--d = 'h';
    return std::string(d, static_cast<size_t>(digits + sizeof digits - d));
}

// Only a title in the file's bytes is converted and escaped here. Any other title, and if_empty,
// goes out unchanged, so the caller must pass text that is already fit for the format.
void MarkupWriter::title_text(std::string_view title, bool in_file_bytes, std::string_view if_empty) {
    if (title.empty())
        out_ += if_empty;
    else if (in_file_bytes)
        tables_.text_chars.append(out_, title.data(), title.size());
    else
        out_ += title;
}

void MarkupWriter::begin_page(std::string_view title) {
    if (!html()) return;
    out_ +=
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    title_text(title, true, "Help file");
    out_ += "</title>\n<style>\n";
    out_ += page_style;
    out_ += "</style>\n</head>\n<body>\n";
}

// An HTML entry leaves its <li> open, because a deeper entry has to nest its list inside it; the
// next entry or end_contents closes it. Depths 1, 2, 1 give <li>, then <ul><li>, then
// </li></ul></li><li>.
void MarkupWriter::contents_entry(std::string_view id, unsigned depth, std::string_view title,
                                  bool title_in_file_bytes) {
    if (contents_depth_ == 0) {
        if (html())
            out_ += "<nav aria-label=\"Contents\">\n<p class=\"contents\">Contents</p>\n<ul>\n";
        else
            out_ += "**Contents**\n\n";
        // The list now precedes the text, so the first Markdown heading needs a blank line before
        // it.
        first_block_ = false;
        contents_depth_ = 1;
    } else if (depth > contents_depth_) {
        if (html()) out_ += "\n<ul>\n";
        ++contents_depth_;
    } else {
        if (html()) out_ += "</li>\n";
        // Each level left closes its list and the entry that held that list.
        for (; contents_depth_ > depth; --contents_depth_)
            if (html()) out_ += "</ul></li>\n";
    }
    if (html()) {
        out_ += "<li><a href=\"#";
        out_ += id;
        out_ += "\">";
    } else {
        // Two spaces for each level put a nested item under the text of its parent's "- ": depth 3
        // is indented by 4.
        out_.append(2 * (contents_depth_ - 1), ' ');
        out_ += "- [";
    }
    title_text(title, title_in_file_bytes, id);
    if (html()) {
        out_ += "</a>";
    } else {
        out_ += "](#";
        out_ += id;
        out_ += ")\n";
    }
}

void MarkupWriter::end_contents(std::string_view book_title) {
    if (html()) {
        if (contents_depth_ > 0) {
            // Each open level holds one open entry and one open list, so they close in pairs.
            for (; contents_depth_ > 0; --contents_depth_) out_ += "</li>\n</ul>\n";
            out_ += "</nav>\n";
        }
        // Opened even when there were no contents entries, since end_page closes it regardless.
        out_ += "<main>\n";
        if (!book_title.empty()) {
            out_ += "<p class=\"book\">";
            title_text(book_title, true, "");
            out_ += "</p>\n";
        }
    }
    contents_depth_ = 0;
}

void MarkupWriter::end_page() {
    close_block();
    if (html()) out_ += "</main>\n</body>\n</html>\n";
}

// Markdown blocks end with a single line feed, so one more makes the blank line. The first block
// on the page gets none.
void MarkupWriter::part_block() {
    if (!first_block_) out_ += '\n';
    first_block_ = false;
}

void MarkupWriter::heading(std::string_view id, unsigned depth, unsigned level, std::string_view title,
                           bool title_in_file_bytes) {
    close_block();
    start_text();
    // Depth 0 is shown as 1 and depth 8 as 6. The level is compared with this clamped value, so
    // depth 8 at level 8 becomes an h6 with class level-8.
    const unsigned shown = depth < 1 ? 1 : depth > 6 ? 6 : depth;
    if (html()) {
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
    } else {
        part_block();
        out_.append(shown, '#');
        // Markdown has no ids of its own for headings, so an HTML anchor inside the heading is
        // what the "#h5" links point to.
        out_ += " <a id=\"";
        out_ += id;
        out_ += "\"></a>";
    }
    title_text(title, title_in_file_bytes, id);
    if (html()) {
        out_ += "</h";
        out_ += static_cast<char>('0' + shown);
        out_ += ">\n";
    } else {
        out_ += '\n';
    }
}

// Clears the formatting left by the text before, so a margin or nospace that was not undone there
// does not leak into this text.
void MarkupWriter::start_text() {
    close_block();
    nospace_ = false;
    indent_ = 0;
    continued_ = false;
}

void MarkupWriter::end_text() { close_block(); }

void MarkupWriter::open_block(Block b) {
    // Set before anything is written, as target() chooses its buffer by it.
    block_ = b;
    line_has_text_ = false;
    pending_break_ = false;
    pending_lines_ = 0;
    // Leading spaces mean nothing in a paragraph, but in preformatted text they belong to the
    // first line and are kept for begin_text.
    if (b == Block::paragraph) pending_spaces_ = 0;
    if (html()) {
        if (b == Block::preformatted) {
            out_ += "<pre>";
        } else {
            // hang() may later rewrite this paragraph's tag, so its position and the state it was
            // made from are remembered.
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
    } else {
        part_block();
        line_start_ = out_.size();
        code_.clear();
    }
    line_at_ = target().size();
    continued_ = false;
}

// Does nothing when no link is open, so callers need not check. It must run while block_ is still
// the link's own block, or target() would name the wrong buffer.
void MarkupWriter::close_link() {
    if (link_open_ >= 0) {
        MarkupBuffer& t = target();
        if (html()) {
            t += "</a>";
        } else {
            t += "](#";
            t += heading_id(static_cast<uint32_t>(link_open_));
            t += ')';
        }
    }
    link_open_ = -1;
}

// Ends whatever is open and drops breaks, spaces and a link that still wait for a word. With no
// block open it writes nothing, so calling it twice is harmless.
void MarkupWriter::close_block() {
    close_link();
    link_waiting_ = -1;
    pending_spaces_ = 0;
    if (block_ == Block::paragraph) {
        if (html()) {
            out_ += "</p>\n";
        } else {
            finish_line();
            out_ += '\n';
        }
    } else if (block_ == Block::preformatted) {
        if (html()) {
            out_ += "</pre>\n";
        } else {
            // A fence longer than any run of backticks in the block.
            size_t longest = 0;
            for (size_t k = 0, run = 0; k < code_.size(); ++k) {
                run = code_[k] == '`' ? run + 1 : 0;
                if (run > longest) longest = run;
            }
            // A block whose longest run is 3 backticks gets a fence of 4; with 2 or fewer the
            // fence is 3.
            const std::string fence(longest < 3 ? 3 : longest + 1, '`');
            out_ += fence;
            out_ += '\n';
            out_ += code_.view();
            out_ += '\n';
            out_ += fence;
            out_ += '\n';
            code_.clear();
        }
    }
    block_ = Block::none;
    line_has_text_ = false;
    pending_break_ = false;
    pending_lines_ = 0;
}

void MarkupWriter::finish_line() {
    // Spaces at the start of a line could make it code.
    size_t lead = line_start_;
    while (lead < out_.size() && out_[lead] == ' ') ++lead;
    out_.erase(line_start_, lead - line_start_);
    if (line_start_ >= out_.size()) return;
    const char c = out_[line_start_];
    // These could begin a list, a heading underline or a fence at the start of a line. Other block
    // openers such as # and > were already escaped with the characters.
    if (c == '-' || c == '+' || c == '=' || c == '~') {
        out_.insert(line_start_, '\\');
        return;
    }
    // "1." or "1)" would begin an ordered list.
    size_t k = line_start_;
    while (k < out_.size() && k - line_start_ < 10 && out_[k] >= '0' && out_[k] <= '9') ++k;
    // The backslash goes after the digits: "12. May" becomes "12\. May", while "2024 was" stays as
    // it is.
    if (k > line_start_ && k < out_.size() && (out_[k] == '.' || out_[k] == ')')) out_.insert(k, '\\');
}

// Adds spaces only; a line already at or past the column is left alone. In HTML, "a&lt;b" counts
// as 3 characters, so padding it to column 8 adds 5 spaces.
void MarkupWriter::pad_to(size_t column) {
    // The characters of the line so far: in HTML, a character reference
    // is one, and a link's tags are none.
    MarkupBuffer& t = target();
    size_t width = 0;
    for (size_t k = line_at_; k < t.size() && width < column; ++k) {
        const char c = t[k];
        if (html() && (c == '<' || c == '&')) {
            const size_t end = t.find(c == '<' ? '>' : ';', k);
            if (end == std::string::npos) break;
            k = end;
            if (c == '<') continue;
        }
        // Continuation bytes of UTF-8 are skipped, so a character of several bytes counts once.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    }
    if (width < column) t.append(column - width, ' ');
}

// The order matters: line feeds or a break first, then indentation and spaces, and the link's
// opening last, so that the spaces before a link stay outside it.
void MarkupWriter::begin_text() {
    if (block_ == Block::none) open_block(nospace_ ? Block::preformatted : Block::paragraph);
    // Taken after the block is open, because opening a preformatted Markdown block switches the
    // target.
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
            if (html()) {
                t += "<br>\n";
                block_broken_ = true;
            } else {
                // The line must be completed before its break is added, since finish_line may
                // remove or insert characters from line_start_ on.
                finish_line();
                t += "\\\n";
                line_start_ = t.size();
            }
            pending_break_ = false;
            line_has_text_ = false;
        }
        // Any number of spaces becomes one, and spaces at the start of a line vanish.
        if (pending_spaces_ > 0 && line_has_text_) t += ' ';
    }
    pending_spaces_ = 0;
    // No link can stand in a Markdown code block.
    if (link_waiting_ >= 0 && (html() || block_ == Block::paragraph)) {
        close_link();
        if (html()) {
            t += "<a href=\"#";
            t += heading_id(static_cast<uint32_t>(link_waiting_));
            t += "\">";
        } else {
            // A word's "!" just before would make the link an image.
            if (t.size() > 0 && t[t.size() - 1] == '!') t.insert(t.size() - 1, '\\');
            t += '[';
        }
        link_open_ = link_waiting_;
    }
    link_waiting_ = -1;
}

// A word with no characters leaves everything pending, so it opens no block and no link. The
// shortcut below must write exactly what begin_text would in the same state.
void MarkupWriter::word(uint32_t d) {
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
    // Tested after begin_text, which may just have opened the block. In Markdown, code words carry
    // no backslashes, as a fenced block would show them.
    if (block_ == Block::preformatted)
        target().append_word(tables_.code_words()[d]);
    else
        out_.append_word(w);
    line_has_text_ = true;
}

void MarkupWriter::line_end() {
    pending_spaces_ = 0;
    if (block_ == Block::preformatted) {
        ++pending_lines_;
    } else if (block_ == Block::paragraph && line_has_text_) {
        // A flag, not a count: several line ends in a row within a paragraph give one break. One
        // before any text gives none.
        pending_break_ = true;
    }
}

void MarkupWriter::paragraph_end() {
    if (block_ == Block::preformatted) {
        pending_spaces_ = 0;
        // The block stays open, so preformatted paragraphs share one element or fence, parted by
        // line feeds that are written if more text follows.
        pending_lines_ += 2;
    } else {
        close_block();
        continued_ = false;
    }
}

void MarkupWriter::margin(unsigned n) {
    indent_ = n;
    if (block_ == Block::preformatted) {
        // Within a line, the text goes on at the new indentation.
        if (line_has_text_ && pending_lines_ == 0) {
            // Waiting spaces count towards the column: after "abc" and one space, a margin of 10
            // adds 6 more.
            target().append(pending_spaces_, ' ');
            pending_spaces_ = 0;
            pad_to(indent_);
        }
    } else if (block_ == Block::paragraph && (line_has_text_ || pending_break_)) {
        // The text goes on on the same line, and the lines after it begin
        // at the new indentation. Markdown has no indentation: a space
        // stands for the indentation's. HTML indents whole paragraphs: the
        // first line of one keeps what it holds before the indentation,
        // and otherwise the text goes on in a new paragraph.
        if (!html()) {
            // Goes through the pending count, so it is dropped if no word follows on the line.
            if (line_has_text_ && pending_spaces_ == 0) pending_spaces_ = 1;
        } else if (line_has_text_ && !block_broken_ && !hanging_ && n > block_indent_) {
            // A line break still waiting survives this and is written after the term, which puts
            // the following text on its own line at the new indentation.
            hang();
        } else {
            close_block();
            continued_ = true;
        }
    }
}

// Rewrites the open paragraph from its tag on. From indentation 2 to 10 the gap is 8: the margin
// becomes 10ch, the first line is pulled back by 8ch to column 2, and the term fills at least 8ch,
// so a short term's description begins at column 10, where wrapped lines begin too.
void MarkupWriter::hang() {
    // The closing tag has to be part of the copied text, or the link would cross the end of the
    // span.
    close_link();
    // A copy, because the truncation below discards the original.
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
    // Allows one hang for each paragraph; text_at_ and block_indent_ no longer describe the
    // rewritten tag.
    hanging_ = true;
    pending_spaces_ = 0;
}

// Turning it on starts a new block even if it was already on. Turning it off leaves an open
// paragraph running.
void MarkupWriter::nospace(bool on) {
    if (on || block_ == Block::preformatted) close_block();
    nospace_ = on;
}

void MarkupWriter::link_start(uint32_t heading) {
    close_link();
    // A heading outside the span or not on the page gives -1, and the link's words are then plain
    // text. The opening waits for the first word, so a link without words leaves no trace.
    link_waiting_ = heading < on_page_.size() && on_page_[heading] != 0 ? int64_t{heading} : -1;
}

void MarkupWriter::link_end() {
    close_link();
    link_waiting_ = -1;
}

}  // namespace ipf
