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
        ipf::Settings args;
        const char* titles;
    } cases[] = {
        {{.end_heading = 10}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{.end_heading = 99}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 orphan "},
        {{.first_heading = 8}, "H9 H10 "},             // not the whole file: no orphans
        {{.first_heading = 2, .end_heading = 4}, "H3 H4 "},
        {{.first_heading = 9, .end_heading = 5}, ""},               // start past the end: empty range at 5
        {{.first_heading = static_cast<uint32_t>(-3), .end_heading = 5}, ""},
        {{.mode = ipf::Mode::range}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 "},   // other modes: no orphans
        {{.mode = ipf::mode_of_number(static_cast<uint32_t>(-7))}, "H1 H2 H3 H4 H5 H6 H7 H8 H9 H10 "},
    };
    for (const auto& c : cases) {
        std::string out = fx::convert(f, c.args);
        EXPECT_EQ(titles(out), c.titles) << c.titles;
    }
}

TEST(Conversion, NoHeadingsWritesEverySectionAsOrphan) {
    fx::HelpBuilder b;
    b.section(Text("one"));
    b.section(Text("two"));
    EXPECT_EQ(fx::convert(b.bytes()), "one\r\n\r\ntwo\r\n\r\n");
    EXPECT_EQ(fx::run(b.bytes(), {.mode = ipf::Mode::batch}).next, 1u);
    EXPECT_EQ(fx::convert(""), "");
}

TEST(Batch, NextHeadingStatus) {
    std::string f = levels(std::vector<unsigned>(120, 1)).bytes();
    EXPECT_EQ(fx::run(f, {.mode = ipf::Mode::batch, .end_heading = 50}).next, 50u);
    EXPECT_EQ(fx::run(f, {.mode = ipf::Mode::batch, .first_heading = 7, .end_heading = 7}).next, 7u);
    EXPECT_EQ(fx::run(f, {.mode = ipf::Mode::batch, .first_heading = 7, .end_heading = 7}).text, "");
    EXPECT_EQ(fx::run(f, {.mode = ipf::Mode::batch}).next, 121u);
    EXPECT_EQ(titles(fx::run(f, {.mode = ipf::Mode::batch, .first_heading = 118}).text), "H119 H120 ");  // no orphans in batch mode
}

TEST(Batch, SkipsHeadingsWrittenByExpansion) {
    fx::HelpBuilder b;
    b.heading(1, "H1", {b.section(Text("a").raw(fx::link(1)).code(fx::LINE).raw(fx::link(2)).code(fx::LINE))});
    b.heading(1, "H2", {b.section(Text("b"))});
    b.heading(1, "H3", {b.section(Text("c"))});
    b.heading(1, "H4", {b.section(Text("d"))});
    EXPECT_EQ(fx::run(b.bytes(), {.mode = ipf::Mode::batch, .end_heading = 1, .expand_links = true}).next, 3u);
    EXPECT_EQ(fx::run(b.bytes(), {.mode = ipf::Mode::batch, .end_heading = 1}).next, 1u);
}

TEST(ChildContinuation, DeeperHeadingsAfterTheRange) {
    // H1 level 1, H2 level 2 (end of range), then 3, 4, 3, then 2 again
    std::string f = levels({1, 2, 3, 4, 3, 2, 3}).bytes();
    auto child = [&](uint32_t mode, uint32_t start, uint32_t end, uint32_t child_continuation) {
        return fx::run(f, {.mode = ipf::mode_of_number(mode), .first_heading = start, .end_heading = end, .child_continuation = child_continuation == 1});
    };
    EXPECT_EQ(titles(child(3, 0, 2, 1).text), "H1 H2 H3 H4 H5 ");
    EXPECT_EQ(child(2, 0, 2, 1).next, 5u);  // the level-2 heading
    EXPECT_EQ(titles(child(3, 0, 2, 2).text), "H1 H2 ");  // only exactly 1 turns it on
    EXPECT_EQ(titles(child(3, 2, 3, 1).text), "H3 H4 ");
    EXPECT_EQ(titles(child(3, 3, 4, 1).text), "H4 ");  // next has a lower level
    EXPECT_EQ(titles(child(3, 2, 2, 1).text), "H3 H4 H5 ");  // empty range: deeper than H2
    EXPECT_EQ(titles(child(3, 0, 0, 1).text), "");           // stop point 0: nothing
    EXPECT_EQ(titles(child(3, 6, 7, 1).text), "H7 ");        // range at the end
    EXPECT_EQ(child(2, 5, 6, 1).next, 8u);                   // runs to the end
}

// The core on its own: it checks its own settings, and stops when the sink
// refuses bytes.
namespace {

class RefusingSink : public ipf::Sink {
public:
    explicit RefusingSink(size_t room) : room_(room) {}
    size_t calls = 0, taken = 0;
    bool write(const char*, size_t len) override {
        ++calls;
        if (taken + len > room_) return false;
        taken += len;
        return true;
    }

private:
    size_t room_;
};

}  // namespace

TEST(Core, MarginAboveTheLimitWritesNothing) {
    fx::HelpBuilder b = levels({1});
    EXPECT_EQ(fx::run(b.bytes(), {.margin = ipf::max_margin + 1}).status, ipf::Status::margin_too_wide);
    EXPECT_EQ(fx::run(b.bytes(), {.margin = ipf::max_margin + 1}).text, "");
    EXPECT_EQ(fx::run(b.bytes(), {.margin = ipf::max_margin}).status, ipf::Status::ok);
}

TEST(Core, ASinkThatFailsStopsTheRun) {
    // Far more text than one buffer of output: the run must stop at the
    // first refusal, not hand the sink every later buffer too.
    std::vector<unsigned> lv(3000, 1);
    std::string f = levels(lv).bytes();
    for (uint32_t mode : {0u, 1u, 2u}) {
        RefusingSink sink(0);
        ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(),
                                     {.mode = ipf::mode_of_number(mode), .margin = 2000}, sink);
        EXPECT_EQ(r.status, ipf::Status::sink_failed) << mode;
        EXPECT_EQ(sink.calls, 1u) << mode;
        EXPECT_EQ(r.next, 0u);
    }
}

TEST(Core, TablesInsideTheFile) {
    const std::string f = levels({1, 2}).bytes();
    auto inside = [](const std::string& b) {
        return ipf::tables_inside_file(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    EXPECT_TRUE(inside(f));
    EXPECT_FALSE(inside(f.substr(0, f.size() - 1)));  // the last section record cut short
    EXPECT_FALSE(inside(f.substr(0, 100)));           // tables past the end
    EXPECT_TRUE(inside(""));  // no tables at all
}

namespace {

// A book laid out as most real ones are: contents, dictionary, (resource
// table,) records, and the section offset table last. Three headings of
// one section each; `second` is the second's text.
struct CutBook {
    std::string bytes;
    size_t table_at = 0;      // where the offset table begins
    size_t third_record = 0;  // where the third record begins
};
CutBook cut_book(bool resources_first, const fx::Text& second = fx::Text("second words")) {
    fx::HelpBuilder b;
    b.book("Cut");
    b.offsets_after_records = true;
    b.resources_after_dictionary = resources_first;
    if (resources_first) b.resources = {{100, 0}, {101, 2}};
    b.heading(1, "One", {b.section(fx::Text("first words"))});
    b.heading(1, "Two", {b.section(second)});
    b.heading(1, "Three", {b.section(fx::Text("third words"))});
    CutBook c{b.bytes()};
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(c.bytes[at + k]);
        return v;
    };
    c.table_at = u32(64);
    c.third_record = u32(c.table_at + 8);
    return c;
}

}  // namespace

// A book cut short within or before its section offset table keeps the text
// of every record that the bytes left hold whole, found one after the other;
// nothing of a record that is cut or does not hold together, nor after it.
TEST(CutShort, RecordsAreFoundWithoutTheirTable) {
    struct Case {
        const char* what;
        CutBook book;
        size_t keep;  // bytes kept
        std::vector<std::string> found, lost;
        ipf::Settings settings = {};
    };
    const CutBook plain = cut_book(false), resources = cut_book(true);
    // A word reference past its section's word table of one entry.
    const CutBook bad = cut_book(false, fx::Text("second").b({1}));
    const std::vector<Case> cases = {
        {"one entry of the table left", plain, plain.table_at + 4, {"first", "second", "third"}, {}},
        {"the whole table lost", plain, plain.table_at, {"first", "second", "third"}, {}},
        {"the resource table behind the dictionary", resources, resources.table_at, {"first", "second", "third"}, {}},
        {"the third record cut", plain, plain.table_at - 3, {"first", "second"}, {"third"}},
        {"the third record's head only", plain, plain.third_record + 8, {"first", "second"}, {"third"}},
        {"a record that does not hold together ends the walk", bad, bad.table_at, {"first"}, {"second", "third"}},
        {"recovery off", plain, plain.table_at, {}, {"first", "second", "third"}, {.recover = false}},
        {"in HTML", plain, plain.table_at, {"first", "second", "third"}, {}, fx::html},
    };
    for (const Case& c : cases) {
        const std::string cut = c.book.bytes.substr(0, c.keep);
        const std::string text = fx::convert(cut, c.settings);
        // The headings are all there, whatever their text.
        for (const char* title : {"One", "Two", "Three"}) EXPECT_NE(text.find(title), std::string::npos) << c.what;
        for (const std::string& w : c.found) EXPECT_NE(text.find(w + " words"), std::string::npos) << c.what << "\n" << text;
        for (const std::string& w : c.lost) EXPECT_EQ(text.find(w), std::string::npos) << c.what << "\n" << text;
        // Under its own heading: the text of the whole book's.
        if (c.found.size() == 3 && c.settings.format == ipf::Format::text) {
            EXPECT_EQ(text, fx::convert(c.book.bytes, c.settings)) << c.what;
        }
    }
    // What the warning counts: sections whose records the bytes left hold.
    const std::string cut = plain.bytes.substr(0, plain.table_at - 3);
    const ipf::RecoveredSections r = ipf::recovered_sections(reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
    EXPECT_EQ(r.stated, 3u);
    EXPECT_EQ(r.held, 2u);
    EXPECT_EQ(r.found, 2u);
    // A cut dictionary: nothing is found.
    const std::string no_dictionary = plain.bytes.substr(0, 200);
    EXPECT_EQ(ipf::recovered_sections(reinterpret_cast<const uint8_t*>(no_dictionary.data()), no_dictionary.size()).found,
              0u);
}
