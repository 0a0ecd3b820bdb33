/*
 * Checks how one line of text is written: where it wraps, which spaces it loses, and when a blank
 * line is written or dropped. The flush helper builds a style and a line, runs ipf::flush_line on
 * them and, if asked, ipf::end_line after it, then returns the bytes, the start of the next line
 * and the after-text state. That state, 1 after a line with text and 0 after a written blank line,
 * is handed from call to call and decides whether the next blank line counts.
 */
#include <gtest/gtest.h>

#include "text/linewriter.h"

namespace {

struct Flushed {
    std::string written;  // output bytes
    std::string next;     // what outline holds afterwards
    int after_text;
};

// The defaults are a plain 80-column line, so a test names just what it is about. line_end adds
// the call that closes the line for good, where a wrap alone would leave the carried word waiting.
Flushed flush(std::string line, uint32_t width = 80, int indent = 0, std::string margin = "",
              uint32_t blank_lines = 1, int after_text = 0, bool line_end = false) {
    ipf::Style st;
    st.width = width;
    st.blank_lines = ipf::blank_lines_of_number(blank_lines);
    st.margin = margin;
    ipf::StringSink sink;
    ipf::TextOut out(sink);
    ipf::Line outline(line);
    int p = ipf::flush_line(st, out, outline, indent, after_text);
    // Takes the state that flush_line returned, not the one passed in: whether a blank remainder
    // is written depends on the line just before it.
    if (line_end) p = ipf::end_line(st, out, outline, indent, p);
    // The output is buffered, so the sink may lack bytes until this flush.
    out.flush();
    return {sink.bytes, std::string(outline.view()), p};
}

// Fifteen times "abcd ", with the last space at index 74, so substr(0, 74) is the text without it.
const std::string words75 = "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd ";

}  // namespace

// The length is compared before the trailing space is dropped: 75 + 6 = 81 bytes wrap at 80,
// though 80 would be left. The break is the last space before that trailing one, even past the
// width: "abc ", 78 letters and two spaces break at index 82. The cases about eight bytes put the
// break just inside and just outside the last eight, the trailing space not counted.
TEST(LineWriter, WrapAndTrailingSpace) {
    struct Case {
        const char* what;
        std::string line;
        uint32_t width;
        std::string written, next;
    } cases[] = {
        {"81 bytes ending in the automatic space wrap", words75 + "wxyz1 ", 80,
         words75.substr(0, 74) + "\r\n", "wxyz1 "},
        {"exactly 80 bytes", words75 + "wxyz1", 80, words75 + "wxyz1\r\n", ""},
        {"81 bytes, one space at the end only", std::string(80, 'x') + " ", 80, std::string(80, 'x') + "\r\n", ""},
        {"no space at all", std::string(90, 'x'), 80, std::string(90, 'x') + "\r\n", ""},
        {"two trailing spaces", "abc " + std::string(78, 'x') + "  ", 80, "abc " + std::string(78, 'x') + "\r\n",
         " "},
        {"the carried word is carried whole", "ab cdefghij ", 5, "ab\r\n", "cdefghij "},
        {"the last space first of the last eight bytes", "abcd efghijk ", 5, "abcd\r\n", "efghijk "},
        {"the last space just before the last eight bytes", "abc defghijk ", 5, "abc\r\n", "defghijk "},
        {"the last space far from the end", "a b " + std::string(40, 'x') + " ", 5, "a b\r\n",
         std::string(40, 'x') + " "},
        {"no space removed, none given back", "ab */", 3, "ab\r\n", "*/"},
        {"width 0 carries the word whole", "ab cd", 0, "ab\r\n", "cd"},
        {"width 0, empty line", "", 0, "", ""},
        {"only one space removed, before the wrap", "aaaa  bbbb ", 8, "aaaa \r\n", "bbbb "},
        {"indented single word: blank remainder", "    longword ", 5, "", "longword "},
        {"widest width never wraps", std::string(100, 'y') + " z ", 4294967295u, std::string(100, 'y') + " z\r\n",
         ""},
    };
    for (const auto& c : cases) {
        Flushed f = flush(c.line, c.width);
        EXPECT_EQ(f.written, c.written) << c.what;
        EXPECT_EQ(f.next, c.next) << c.what;
    }
}

TEST(LineWriter, ALineEndEndsTheLine) {
    // what the wrap carried is written as a line of its own, unwrapped,
    // with the trailing space that every written line loses
    Flushed f = flush("  " + std::string(9, 'x') + " ", 5, 2, "", 1, 0, true);
    EXPECT_EQ(f.written, "  xxxxxxxxx\r\n");
    EXPECT_EQ(f.next, "  ");
    f = flush("ab cdefghij klm", 5, 0, "  ", 1, 0, true);
    EXPECT_EQ(f.written, "ab cdefghij\r\n  klm\r\n");
    EXPECT_EQ(f.next, "  ");
    // an empty carried word leaves a blank line: written only under
    // policy 2 after a line with text
    EXPECT_EQ(flush("abc  ", 3, 0, "", 1, 0, true).written, "abc\r\n");
    EXPECT_EQ(flush("abc  ", 3, 0, "", 2, 0, true).written, "abc\r\n\r\n");
    // nothing carried: nothing more
    EXPECT_EQ(flush("abc ", 80, 0, "", 1, 0, true).written, "abc\r\n");
}

TEST(LineWriter, NextLineHoldsIndentMarginAndCarriedWord) {
    // The next line starts with the margin's 2 spaces and the indent's 4, six before "abc ". The
    // line being written keeps its own two.
    Flushed f = flush("  xyz abc ", 5, 4, "  ");
    EXPECT_EQ(f.written, "  xyz\r\n");
    EXPECT_EQ(f.next, "      abc ");
    f = flush("  short ", 80, 3, "  ");
    EXPECT_EQ(f.next, "     ");
}

TEST(LineWriter, BlankLines) {
    // blank_lines 0 or 1: never written, line state unchanged
    for (uint32_t hb : {0u, 1u, 7u}) {
        for (int p : {0, 1}) {
            Flushed f = flush(" \t ", 80, 0, "", hb, p);
            EXPECT_EQ(f.written, "");
            EXPECT_EQ(f.after_text, p);
        }
    }
    // blank_lines 2: a blank line is written only after a line with text,
    // with its spaces and tabs
    EXPECT_EQ(flush(" \t  ", 80, 0, "", 2, 1).written, " \t \r\n");
    EXPECT_EQ(flush(" \t  ", 80, 0, "", 2, 1).after_text, 0);
    EXPECT_EQ(flush(" \t  ", 80, 0, "", 2, 0).written, "");
    EXPECT_EQ(flush("\ta", 80, 0, "", 2, 0).written, "\ta\r\n");
    EXPECT_EQ(flush("\ta", 80, 0, "", 2, 0).after_text, 1);
    // the margin alone, with its last space removed
    EXPECT_EQ(flush("   ", 80, 0, "   ", 2, 1).written, "  \r\n");
    // a wrap whose remainder is blank, under blank_lines 2 after text
    EXPECT_EQ(flush("    longword ", 5, 0, "", 2, 1).written, "   \r\n");
}

TEST(LineWriter, RunsOfBlankLinesUnderPolicy2) {
    ipf::Style st;
    st.blank_lines = ipf::BlankLines::in_texts_too;
    ipf::StringSink sink;
    ipf::TextOut out(sink);
    int after_text = 0;
    // The two blanks at the start follow no text and vanish. After "first" one blank is written,
    // which sets the state to 0 and drops the next two; the one after "last" is written again.
    for (const char* l : {"", "  ", "first", "", " ", "", "last", ""}) {
        ipf::Line line(l);
        after_text = ipf::flush_line(st, out, line, 0, after_text);
    }
    out.flush();
    EXPECT_EQ(sink.bytes, "first\r\n\r\nlast\r\n\r\n");
    EXPECT_EQ(after_text, 0);
}
