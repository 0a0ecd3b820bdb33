#include <gtest/gtest.h>

#include "fixture.h"

using fx::Text;

namespace {

// Drops the first heading line of a conversion and the empty line after it.
std::string after_heading(std::string out) {
    out.erase(0, out.find("\r\n") + 2);
    if (out.rfind("\r\n", 0) == 0) out.erase(0, 2);
    return out;
}

// A file whose one heading lists these sections; the text it converts to
// with the given width, margin, blank-line policy and xref.
std::string body(fx::HelpBuilder& b, std::vector<uint16_t> sections, uint32_t width = 80, uint32_t margin = 0,
                 uint32_t blank_lines = 1, uint32_t xref = 0) {
    b.heading(1, "T", std::move(sections));
    return after_heading(fx::convert(
        b.bytes(), {.mode = ipf::Mode::range, .end_heading = 1, .width = width, .margin = margin, .blank_lines = ipf::blank_lines_of_number(blank_lines), .expand_links = xref == 1}));
}

std::string body(const Text& t, uint32_t width = 80, uint32_t margin = 0, uint32_t blank_lines = 1) {
    fx::HelpBuilder b;
    uint16_t s = b.section(t);
    return body(b, {s}, width, margin, blank_lines);
}

}  // namespace

TEST(Decoder, CodesAndEscapes) {
    struct Case {
        const char* what;
        Text text;
        uint32_t width;
        uint32_t blank_lines;
        std::string out;
    } cases[] = {
        {"words, automatic spaces, 253", Text("Hello world").code(fx::LINE).w("next"), 80, 1,
         "Hello world\r\nnext\r\n\r\n"},
        {"250 flushes twice", Text("abc").code(fx::PARA).w("def"), 80, 2, "abc\r\n\r\ndef\r\n\r\n"},
        {"253 flushes once", Text("abc").code(fx::LINE).w("def"), 80, 2, "abc\r\ndef\r\n\r\n"},
        {"251 does nothing", Text("a").code(fx::NOP).w("b"), 80, 1, "a b\r\n\r\n"},
        {"252 toggles the automatic space", Text("ab").code(fx::TOGGLE).w("cd ef").code(fx::TOGGLE).w("gh i"),
         80, 1, "ab cdefgh i\r\n\r\n"},
        {"253 turns the automatic space back on", Text("ab").code(fx::TOGGLE).w("cd").code(fx::LINE).w("e f"),
         80, 1, "ab cd\r\ne f\r\n\r\n"},
        {"254 runs take no width test", Text("ab").b({254, 254, 254, 254, 254, 254, 254, 254, 254, 254}).w("c"),
         5, 1, "ab          \r\nc\r\n\r\n"},
        {"254 after a word gives two spaces", Text("ab").code(fx::SPACE).w("cd"), 80, 1, "ab  cd\r\n\r\n"},
        {"margin escape raises and lowers the indentation",
         Text().raw(fx::margin(4)).w("aaa bbb ccc").raw(fx::margin(0)).w("ddd").code(fx::LINE).w("eee"), 12,
         1, "    aaa bbb\r\n    ccc ddd\r\neee\r\n\r\n"},
        {"margin escape behind the line's end pads it", Text("ab").raw(fx::margin(6)).w("c"), 80, 1,
         "ab    c\r\n\r\n"},
        {"line-break escape", Text("ab").raw(fx::line_break()).w("c"), 80, 1, "ab\r\nc\r\n\r\n"},
        {"no-space escapes", Text("ab").raw(fx::nospace_on()).w("c d").code(fx::SPACE).w("e").raw(fx::nospace_off()).w("f g"),
         80, 1, "ab\r\ncd ef g\r\n\r\n"},
        {"unknown escape is passed over by its length", Text("a").b({255, 4, 2, 0, 0}).w("b"), 80, 1,
         "a b\r\n\r\n"},
        {"a word that fills the width flushes with its space", Text("abcd efghi"), 10, 1,
         "abcd\r\nefghi\r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.text, c.width, 0, c.blank_lines), c.out) << c.what;
}

TEST(Decoder, EscapeLengthsAndTheEndOfTheText) {
    struct Case {
        const char* what;
        fx::Bytes text;
        std::string out;
    } cases[] = {
        {"length 0: the length byte is read next", {255, 0, 1}, "w0 w1\r\n\r\n"},
        {"length 1: the code byte is read next", {255, 1, 1}, "w1\r\n\r\n"},
        {"255 as the last byte", {0, 255}, "w0\r\n\r\n"},
        {"escape data past the end reads as 0", {0, 255, 3, 2}, "w0\r\n\r\n"},
        {"a word reference past the word table adds nothing", {0, 2, 1}, "w0 w1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        fx::HelpBuilder b;
        uint16_t s = b.raw_section(c.text, {b.word("w0"), b.word("w1")});
        EXPECT_EQ(body(b, {s}), c.out) << c.what;
    }
}

TEST(Decoder, AReferencePastTheWordTableMakesNoWidthTest) {
    // 254 codes take the line past the width; a reference with no entry
    // must not flush it, so the next real word decides where it wraps.
    fx::HelpBuilder b;
    uint16_t s = b.raw_section({0, fx::SPACE, fx::SPACE, fx::SPACE, 7, fx::NOP, 1}, {b.word("ab"), b.word("cd")});
    EXPECT_EQ(body(b, {s}, 4), "ab   \r\ncd\r\n\r\n");
}

TEST(Decoder, BytesTheFileLacksAreNotInvented) {
    // The last record of a file, cut short: what the file holds of it is
    // decoded, and nothing stands in for the rest.
    struct Case {
        const char* what;
        fx::Bytes text;
        std::vector<uint16_t> table;
        size_t cut;
        std::string out;
    } cases[] = {
        // the word table is gone with the end of the text: no reference names a word
        {"cut inside the text", {0, fx::LINE, 1, 2}, {0, 1, 2}, 8, "\r\n"},
        // entry 1 has lost its high byte: it is missing, and so is entry 2
        {"cut inside the word table", {0, 1, 2}, {0, 1, 2}, 3, "alpha\r\n\r\n"},
        // a missing entry is not tested against the dictionary either
        {"a cut entry is not tested", {0, 1}, {0, 0xFFFF}, 1, "alpha\r\n\r\n"},
    };
    for (const auto& c : cases) {
        fx::HelpBuilder b;
        for (const char* w : {"alpha", "beta", "gamma"}) b.word(w);
        b.heading(1, "T", {b.raw_section(c.text, c.table)});
        std::string f = b.bytes();
        f.resize(f.size() - c.cut);
        EXPECT_EQ(after_heading(fx::convert(f, {.mode = ipf::Mode::range})), c.out) << c.what;
    }
    // a claim of 65535 text bytes in a file of a hundred writes nothing
    fx::HelpBuilder b;
    b.heading(1, "T", {b.raw_section({}, {})});
    std::string f = b.bytes();
    f[f.size() - 2] = '\xFF';
    f[f.size() - 1] = '\xFF';
    EXPECT_EQ(after_heading(fx::convert(f, {.mode = ipf::Mode::range})), "\r\n");
}

TEST(Decoder, ALineEndEndsARowWiderThanTheWidth) {
    // table rows wider than the line, indented: each row stays whole and on
    // its own line, the next row's border not glued to it
    Text t = Text().raw(fx::margin(2)).word("+--------+").code(fx::LINE).word("|ab|").code(fx::LINE);
    EXPECT_EQ(body(t, 6), "  +--------+\r\n  |ab|\r\n\r\n");
    // a word written without automatic spaces gets no space it did not have
    EXPECT_EQ(body(Text().raw(fx::nospace_on()).w("ab").code(fx::SPACE).w("osImplDesc );").code(fx::LINE), 5),
              "ab\r\nosImplDesc);\r\n\r\n");
}

TEST(Decoder, SectionsOfOneList) {
    fx::HelpBuilder b;
    uint16_t a = b.section(Text("alpha beta"));
    uint16_t empty = b.section(Text());
    uint16_t g = b.section(Text("gamma").code(fx::LINE));
    // sections share a line, an empty one adds nothing, one listed twice is
    // written twice, and a number past the table is passed over
    EXPECT_EQ(body(b, {a, empty, g, a, 999}), "alpha beta gamma\r\nalpha beta\r\n\r\n");
}

TEST(Decoder, WordOutsideTheDictionaryAbandonsTheList) {
    fx::HelpBuilder b;
    uint16_t good = b.section(Text("one").code(fx::LINE).w("two"));
    uint16_t bad = b.raw_section({0}, {b.word("x"), 5000});
    uint16_t later = b.section(Text("later"));
    b.heading(1, "T", {good, bad, later});
    std::string f = b.bytes();
    // no flush of "two", no trailer; the later section stays an orphan
    EXPECT_EQ(fx::convert(f, {.mode = ipf::Mode::range}), " T    1/1 \r\n\r\none\r\n");
    EXPECT_EQ(fx::convert(f), " T    1/1 \r\n\r\none\r\nlater\r\n\r\n");
}

TEST(Decoder, TrailerByPolicy) {
    for (auto [hb, trailer] : {std::pair{0u, ""}, {1u, "\r\n"}, {2u, "\r\n"}, {3u, ""}}) {
        EXPECT_EQ(body(Text("x"), 80, 0, hb), std::string("x\r\n") + trailer) << hb;
        fx::HelpBuilder b;
        std::string empty_list = body(b, {}, 80, 0, hb);
        EXPECT_EQ(empty_list, hb == 1 ? "\r\n" : "") << hb;
    }
}

TEST(Decoder, LineFeedInAWordBecomesCrLf) {
    EXPECT_EQ(body(Text().word("a\nb")), "a\r\nb\r\n\r\n");
}

TEST(Decoder, WordWithZeroByteEndsThere) {
    fx::HelpBuilder b;
    uint16_t w = b.raw_word({5, 'a', 'b', 0, 'c'});
    uint16_t empty = b.raw_word({1});
    uint16_t s = b.raw_section({0, 1, 0}, {w, empty});
    EXPECT_EQ(body(b, {s}), "ab  ab\r\n\r\n");
}

// Inline expansion: the whole file converted with xref 1, no orphan pass.
namespace {

std::string with_xref(const fx::HelpBuilder& b, uint32_t xref = 1) {
    return fx::convert(b.bytes(), {.mode = ipf::Mode::range, .expand_links = xref == 1});
}

}  // namespace

TEST(Expansion, DepthFirstRightAfterTheLinkLine) {
    fx::HelpBuilder b;
    b.heading(1, "Intro", {b.section(Text("see").raw(fx::link(1)).w("more").code(fx::LINE).w("after"))});
    b.heading(1, "Target", {b.section(Text("target").raw(fx::link(2)).code(fx::LINE).w("end"))});
    b.heading(1, "Deep", {b.section(Text("deep"))});
    b.heading(1, "Last", {b.section(Text("last"))});
    EXPECT_EQ(with_xref(b),
              " Intro    1/1 \r\n\r\nsee more\r\n"
              "target\r\n"
              "deep\r\n\r\n"
              "end\r\n\r\n"
              "after\r\n\r\n"
              " Last    4/1 \r\n\r\nlast\r\n\r\n");
    EXPECT_EQ(with_xref(b, 2),
              " Intro    1/1 \r\n\r\nsee more\r\nafter\r\n\r\n"
              " Target    2/1 \r\n\r\ntarget\r\nend\r\n\r\n"
              " Deep    3/1 \r\n\r\ndeep\r\n\r\n"
              " Last    4/1 \r\n\r\nlast\r\n\r\n");
}

TEST(Expansion, PendingLinkIsTestedAgainAtLaterLineEnds) {
    fx::HelpBuilder b;
    // a link to the heading being written waits; a later link with data
    // byte 3 set still replaces its target
    b.heading(1, "T0", {b.section(Text("a").raw(fx::link(0)).code(fx::LINE).w("b").raw(fx::link(2, 1))
                                      .code(fx::LINE).w("c"))});
    b.heading(1, "One", {b.section(Text("one").raw(fx::link(1, 1)).code(fx::PARA))});
    b.heading(1, "Two", {b.section(Text("two"))});
    EXPECT_EQ(with_xref(b),
              " T0    1/1 \r\n\r\na\r\nb\r\ntwo\r\n\r\nc\r\n\r\n"
              " One    2/1 \r\n\r\none\r\n\r\n");
}

TEST(Expansion, TargetsThatAreNotExpanded) {
    fx::HelpBuilder b;
    b.heading(1, "T0", {b.section(Text("a").raw(fx::link(1)).code(fx::LINE).raw(fx::link(1)).code(fx::LINE)
                                      .raw(fx::link(500)).code(fx::LINE).raw(fx::link(2)).code(fx::LINE)
                                      .w("b").raw(fx::link(3)))});
    b.heading(1, "glossary of terms", {b.section(Text("terms"))});  // left for its own turn, twice
    b.heading(1, "Empty", {});  // no sections: marked written, never shown
    b.heading(1, "Unlinked", {b.section(Text("u"))});  // no line end after its link
    EXPECT_EQ(with_xref(b),
              " T0    1/1 \r\n\r\na\r\nb\r\n\r\n"
              " glossary of terms    2/1 \r\n\r\nterms\r\n\r\n"
              " Unlinked    4/1 \r\n\r\nu\r\n\r\n");
}

TEST(Decoder, LongLinesGrowWithoutLimit) {
    // 40 words of 200 bytes run together, then 1000 spaces of code 254,
    // under the widest width: one line of 9001 bytes
    const std::string big(200, 'w');
    Text t;
    t.code(fx::TOGGLE);
    for (int k = 0; k < 40; ++k) t.word(big);
    t.raw(fx::Bytes(1000, fx::SPACE)).w("end");
    fx::HelpBuilder b;
    uint16_t s = b.section(t);
    std::string out = body(b, {s}, fx::all);
    std::string expected;
    for (int k = 0; k < 40; ++k) expected += big;
    expected += std::string(1000, ' ') + "end\r\n\r\n";
    EXPECT_TRUE(out == expected) << out.size();
}
