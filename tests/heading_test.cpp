/*
 * Checks how headings are printed, in the listing and as the line above a heading's text, and
 * which titles count as a glossary. The conversion tests build a file in memory, often with one
 * hand-written entry behind eleven plain ones, and compare exact output, spaces and CR LF
 * included.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "text/heading.h"

namespace {

// A file whose heading 11 is the entry given, after eleven plain headings.
std::string twelve_headings(const fx::Bytes& entry) {
    fx::HelpBuilder b;
    for (int i = 0; i < 11; ++i) b.heading(1, "x", {});
    b.raw_heading(entry);
    return b.bytes();
}

// The last line of the output with its CR LF.
std::string last_line(const std::string& out) {
    // The final CR LF is cut off first so that rfind meets the one before it; a single line has
    // none, and the whole text is returned.
    std::string body = out.substr(0, out.size() - 2);
    size_t start = body.rfind("\r\n");
    return out.substr(start == std::string::npos ? 0 : start + 2);
}

// Length 10, counting itself; flags 0x82, the child bit 0x80 and level 2 in the low four bits; two
// sections, 5 and 7, low byte first; then "Abc".
const fx::Bytes worked = {0x0A, 0x82, 0x02, 0x05, 0x00, 0x07, 0x00, 0x41, 0x62, 0x63};

}  // namespace

TEST(Listing, WorkedExample) {
    std::string out = fx::convert(twelve_headings(worked), {.mode = ipf::Mode::listing});
    EXPECT_EQ(last_line(out), "     12/2+    Abc\r\n");
    fx::Bytes no_child = worked;
    no_child[1] = 0x02;
    EXPECT_EQ(last_line(fx::convert(twelve_headings(no_child), {.mode = ipf::Mode::listing})), "     12/2     Abc\r\n");
}

TEST(Listing, EveryHeadingWhateverTheOtherSettings) {
    fx::HelpBuilder b;
    b.heading(1, "One", {});
    b.heading(2, "Two", {}, true);
    b.heading(1, "", {});
    // range, width, margin, blanks, xref and child change nothing
    std::string out = fx::convert(b.bytes(), {.mode = ipf::Mode::listing, .first_heading = 2, .end_heading = 1, .width = 5, .margin = 7, .blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true, .child_continuation = true});
    EXPECT_EQ(out,
              "      1/1     One\r\n"
              "      2/2+    Two\r\n"
              "      3/1     \r\n");
}

// The level character is '0' plus the low four bits, so 0x0A gives ':' and 0x0F gives '?'. Bit
// 0x80 puts '+' in the last column, and 0x72 shows that the bits between are ignored.
TEST(Listing, LevelMarkers) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x01, "/1 "}, {0x80, "/0+"}, {0x0A, "/: "}, {0x0F, "/? "}, {0x8F, "/?+"}, {0x72, "/2 "},
    };
    for (auto [flags, marker] : cases) {
        std::string out = fx::convert(twelve_headings({0x05, flags, 0x00, 'T', 'i'}), {.mode = ipf::Mode::listing});
        EXPECT_EQ(last_line(out), std::string("     12") + marker + "    Ti\r\n") << int(flags);
    }
}

TEST(Listing, NumbersOneAndTheHighest) {
    fx::HelpBuilder b;
    for (int i = 0; i < 65535; ++i) b.heading(1, "", {});
    std::string out = fx::convert(b.bytes(), {.mode = ipf::Mode::listing});
    // The number is right-aligned in seven columns, so even 65535 leaves two spaces before it.
    EXPECT_EQ(out.substr(0, 18), "      1/1     \r\n  ");
    EXPECT_EQ(last_line(out), "  65535/1     \r\n");
}

TEST(Listing, NoHeadingsOrTinyFile) {
    for (const std::string& f : {std::string(), std::string(8, '\xFF'), fx::HelpBuilder().bytes()})
        EXPECT_EQ(fx::convert(f, {.mode = ipf::Mode::listing}), "");
}

TEST(HeadingLine, MarginNumberMarkerAndBlankLine) {
    std::string f = twelve_headings(worked);
    std::string out = fx::convert(f, {.first_heading = 11, .end_heading = 12, .margin = 3});
    // One space, the margin of 3, the title, four spaces, then the number counted from 1:
    // first_heading 11 prints as 12.
    EXPECT_EQ(out.substr(0, 20), "    Abc    12/2+\r\n\r\n");
    out = fx::convert(f, {.first_heading = 11, .end_heading = 12, .blank_lines = ipf::BlankLines::none});
    EXPECT_EQ(out, " Abc    12/2+\r\n");  // no empty line with blanks 0
    // an empty title: a space, the margin, the four spaces, number, marker
    out = fx::convert(twelve_headings({0x03, 0x01, 0x00}), {.mode = ipf::Mode::range, .first_heading = 11, .end_heading = 12, .margin = 2});
    EXPECT_EQ(out, "       12/1 \r\n\r\n\r\n");
}

TEST(HeadingLine, Glossary) {
    // All eight letters must match from the first byte on, in either case; what follows them is
    // free.
    const std::pair<const char*, bool> cases[] = {
        {"Glossary", true}, {"GLOSSARY", true}, {"glossary of terms", true}, {"Glossar", false},
        {"Glossarx", false}, {" Glossary", false}, {"Gl\xd3ssary", false},
    };
    for (auto [title, glossary] : cases) EXPECT_EQ(ipf::is_glossary(title), glossary) << title;
}
