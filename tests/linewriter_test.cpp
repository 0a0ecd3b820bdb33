#include <gtest/gtest.h>

#include "text/linewriter.h"

namespace {

struct Flushed {
    std::string written;  // output bytes
    std::string next;     // what outline holds afterwards
    int pline;
};

Flushed flush(std::string line, uint32_t setlen = 80, int fch = 1, int ffg = 0, std::string margin = "",
              uint32_t headblank = 1, int pline = 0) {
    ipf::Style st;
    st.setlen = setlen;
    st.headblank = headblank;
    st.margin = margin;
    ipf::StringSink sink;
    ipf::TextOut out(sink);
    ipf::Line outline(line);
    int p = ipf::write_it(st, out, outline, fch, ffg, pline);
    out.flush();
    return {sink.bytes, std::string(outline.view()), p};
}

const std::string words75 = "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd ";

}  // namespace

TEST(LineWriter, WrapAndTrailingSpace) {
    struct Case {
        const char* what;
        std::string line;
        uint32_t setlen;
        int fch;
        std::string written, next;
    } cases[] = {
        {"81 bytes ending in the automatic space wrap", words75 + "wxyz1 ", 80, 1,
         words75.substr(0, 74) + "\r\n", "wxyz1 "},
        {"exactly 80 bytes", words75 + "wxyz1", 80, 1, words75 + "wxyz1\r\n", ""},
        {"81 bytes, one space at the end only", std::string(80, 'x') + " ", 80, 1,
         std::string(80, 'x') + "\r\n", ""},
        {"no space at all", std::string(90, 'x'), 80, 1, std::string(90, 'x') + "\r\n", ""},
        {"two trailing spaces", "abc " + std::string(78, 'x') + "  ", 80, 1,
         "abc " + std::string(78, 'x') + "\r\n", " "},
        {"carried word cut to setlen", "ab cdefghij ", 5, 1, "ab\r\n", "cdefg "},
        {"fch 0 adds no space", "ab cdefghij ", 5, 0, "ab\r\n", "cdefg"},
        {"setlen 0 carries nothing", "ab cd", 0, 1, "ab\r\n", " "},
        {"setlen 0, empty line", "", 0, 1, "", ""},
        {"only one space removed, before the wrap", "aaaa  bbbb ", 8, 1, "aaaa \r\n", "bbbb "},
        {"indented single word: blank remainder", "    longword ", 5, 1, "", "longw "},
        {"widest setlen never wraps", std::string(100, 'y') + " z ", 4294967295u, 1,
         std::string(100, 'y') + " z\r\n", ""},
    };
    for (const auto& c : cases) {
        Flushed f = flush(c.line, c.setlen, c.fch);
        EXPECT_EQ(f.written, c.written) << c.what;
        EXPECT_EQ(f.next, c.next) << c.what;
    }
}

TEST(LineWriter, NextLineHoldsIndentMarginAndCarriedWord) {
    Flushed f = flush("  xyz abc ", 5, 1, 4, "  ");
    EXPECT_EQ(f.written, "  xyz\r\n");
    EXPECT_EQ(f.next, "      abc ");
    f = flush("  short ", 80, 1, 3, "  ");
    EXPECT_EQ(f.next, "     ");
}

TEST(LineWriter, BlankLines) {
    // headblank 0 or 1: never written, line state unchanged
    for (uint32_t hb : {0u, 1u, 7u}) {
        for (int p : {0, 1}) {
            Flushed f = flush(" \t ", 80, 1, 0, "", hb, p);
            EXPECT_EQ(f.written, "");
            EXPECT_EQ(f.pline, p);
        }
    }
    // headblank 2: a blank line is written only after a line with text,
    // with its spaces and tabs
    EXPECT_EQ(flush(" \t  ", 80, 1, 0, "", 2, 1).written, " \t \r\n");
    EXPECT_EQ(flush(" \t  ", 80, 1, 0, "", 2, 1).pline, 0);
    EXPECT_EQ(flush(" \t  ", 80, 1, 0, "", 2, 0).written, "");
    EXPECT_EQ(flush("\ta", 80, 1, 0, "", 2, 0).written, "\ta\r\n");
    EXPECT_EQ(flush("\ta", 80, 1, 0, "", 2, 0).pline, 1);
    // the margin alone, with its last space removed
    EXPECT_EQ(flush("   ", 80, 1, 0, "   ", 2, 1).written, "  \r\n");
    // a wrap whose remainder is blank, under headblank 2 after text
    EXPECT_EQ(flush("    longword ", 5, 1, 0, "", 2, 1).written, "   \r\n");
}

TEST(LineWriter, RunsOfBlankLinesUnderPolicy2) {
    ipf::Style st;
    st.headblank = 2;
    ipf::StringSink sink;
    ipf::TextOut out(sink);
    int pline = 0;
    for (const char* l : {"", "  ", "first", "", " ", "", "last", ""}) {
        ipf::Line line(l);
        pline = ipf::write_it(st, out, line, 1, 0, pline);
    }
    out.flush();
    EXPECT_EQ(sink.bytes, "first\r\n\r\nlast\r\n\r\n");
    EXPECT_EQ(pline, 0);
}
