#include <gtest/gtest.h>

#include "fixture.h"

using fx::Text;

namespace {

// Headings named H1, H2, ... at the given levels, each with a one-word
// section t1, t2, ...; then one section that no heading lists.
fx::HelpBuilder levels(std::vector<unsigned> lv) {
    fx::HelpBuilder b;
    for (size_t i = 0; i < lv.size(); ++i) {
        std::string n = std::to_string(i + 1);
        b.heading(lv[i], "H" + n, {b.section(Text("t" + n))});
    }
    b.section(Text("orphan"));
    return b;
}

// The titles of the heading lines in an output, in order.
std::string titles(const std::string& out) {
    std::string t;
    for (size_t at = 0; at < out.size();) {
        size_t eol = out.find("\r\n", at);
        if (out.compare(at, 2, " H") == 0) t += out.substr(at + 1, out.find(' ', at + 1) - at - 1) + " ";
        if (out.compare(at, 6, "orphan") == 0) t += "orphan ";
        at = eol + 2;
    }
    return t;
}

}  // namespace

TEST(Conversion, WholeFileByDefault) {
    fx::HelpBuilder b = levels({1, 2});
    EXPECT_EQ(fx::convert(b.bytes()),
              " H1    1/1 \r\n\r\nt1\r\n\r\n"
              " H2    2/2 \r\n\r\nt2\r\n\r\n"
              "orphan\r\n\r\n");
}

TEST(Conversion, RangesAndTheOrphanPass) {
    std::string f = levels({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).bytes();
    struct Case {
        std::initializer_list<const char*> args;
        const char* titles;
    } cases[] = {
        {{"0", "0", "10"}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{"0", "0", "99"}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{"0", "0", "-1"}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{"0", "8"}, "H9 H10 "},             // not the whole file: no orphans
        {{"0", "2", "4"}, "H3 H4 "},
        {{"0", "9", "5"}, ""},               // start past the end: empty range at 5
        {{"0", "-3", "5"}, ""},
        {{"3"}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 "},   // other modes: no orphans
        {{"-7"}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 "},
    };
    for (const auto& c : cases) {
        std::string out = fx::convert(f, c.args);
        EXPECT_EQ(titles(out), c.titles) << *c.args.begin() << " " << c.args.size();
    }
}

TEST(Conversion, NoHeadingsWritesEverySectionAsOrphan) {
    fx::HelpBuilder b;
    b.section(Text("one"));
    b.section(Text("two"));
    EXPECT_EQ(fx::convert(b.bytes()), "one\r\n\r\ntwo\r\n\r\n");
    EXPECT_EQ(fx::run(b.bytes(), {"2"}).next, 1u);
    EXPECT_EQ(fx::convert(""), "");
}

TEST(Batch, NextHeadingStatus) {
    std::string f = levels(std::vector<unsigned>(120, 1)).bytes();
    EXPECT_EQ(fx::run(f, {"2", "0", "50"}).next, 50u);
    EXPECT_EQ(fx::run(f, {"2", "7", "7"}).next, 7u);
    EXPECT_EQ(fx::run(f, {"2", "7", "7"}).text, "");
    EXPECT_EQ(fx::run(f, {"2"}).next, 121u);
    EXPECT_EQ(titles(fx::run(f, {"2", "118"}).text), "H119 H120 ");  // no orphans in batch mode
}

TEST(Batch, SkipsHeadingsWrittenByExpansion) {
    fx::HelpBuilder b;
    b.heading(1, "H1", {b.section(Text("a").raw(fx::link(1)).code(fx::LINE).raw(fx::link(2)).code(fx::LINE))});
    b.heading(1, "H2", {b.section(Text("b"))});
    b.heading(1, "H3", {b.section(Text("c"))});
    b.heading(1, "H4", {b.section(Text("d"))});
    EXPECT_EQ(fx::run(b.bytes(), {"2", "0", "1", "80", "0", "1", "1"}).next, 3u);
    EXPECT_EQ(fx::run(b.bytes(), {"2", "0", "1", "80", "0", "1", "0"}).next, 1u);
}

TEST(ChildContinuation, DeeperHeadingsAfterTheRange) {
    // H1 level 1, H2 level 2 (end of range), then 3, 4, 3, then 2 again
    std::string f = levels({1, 2, 3, 4, 3, 2, 3}).bytes();
    auto child = [&](const char* mode, const char* start, const char* end, const char* dochild) {
        return fx::run(f, {mode, start, end, "80", "0", "1", "0", dochild});
    };
    EXPECT_EQ(titles(child("3", "0", "2", "1").text), "H1 H2 H3 H4 H5 ");
    EXPECT_EQ(child("2", "0", "2", "1").next, 5u);  // the level-2 heading
    EXPECT_EQ(titles(child("3", "0", "2", "2").text), "H1 H2 ");  // only exactly 1 turns it on
    EXPECT_EQ(titles(child("3", "2", "3", "1").text), "H3 H4 ");
    EXPECT_EQ(titles(child("3", "3", "4", "1").text), "H4 ");  // next has a lower level
    EXPECT_EQ(titles(child("3", "2", "2", "1").text), "H3 H4 H5 ");  // empty range: deeper than H2
    EXPECT_EQ(titles(child("3", "0", "0", "1").text), "");           // stop point 0: nothing
    EXPECT_EQ(titles(child("3", "6", "7", "1").text), "H7 ");        // range at the end
    EXPECT_EQ(child("2", "5", "6", "1").next, 8u);                   // runs to the end
}
