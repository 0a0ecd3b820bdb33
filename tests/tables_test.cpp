/*
 * Builds small help files in memory, by hand or with fx::HelpBuilder, and compares what
 * ipf::read_header and ipf::Document read from them with fixed values. The tests go from the
 * header through heading table and dictionary to single heading entries and section records.
 * Claims beyond the file and cut data are expected to give zeros, empty items or shortened ones;
 * false from words_of is kept for a word number outside the dictionary.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "helpfile/helpfile.h"

namespace {

// The view is made from the string's own pointer, so callers keep the file in a named string that
// outlives it.
ipf::ByteView view(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Fields are little-endian: bytes 0x10 0x02 give 0x0210 = 528. dictionary_at starts at 74, so a 1
// in byte 76 counts 0x10000.
TEST(Header, FieldsComeFromOffsets8To77) {
    std::string f(78, '\0');
    f[8] = 3;
    f[10] = 0x10;
    f[11] = 0x02;  // table of contents at 528
    f[62] = 0x34;
    f[63] = 0x12;
    f[76] = 1;  // dictionary_at high byte 2
    ipf::Header h = ipf::read_header(view(f));
    EXPECT_EQ(h.heading_count, 3u);
    EXPECT_EQ(h.headings_at, 528u);
    EXPECT_EQ(h.section_count, 0x1234u);
    EXPECT_EQ(h.dictionary_at, 0x10000u);
}

TEST(Header, ShortFilesReadAsZero) {
    for (size_t n : {0, 1, 8, 9, 50}) {
        std::string f(n, '\x7F');
        ipf::Header h = ipf::read_header(view(f));
        EXPECT_EQ(h.dictionary_words, n >= 74 ? 0x7F7Fu : 0u) << n;
        // A field cut in half keeps its low byte: nine bytes hold byte 8 but not byte 9, hence
        // 0x7F.
        EXPECT_EQ(h.heading_count, n >= 10 ? 0x7F7Fu : n == 9 ? 0x7Fu : 0u) << n;
    }
}

// An entry here is three bytes plus its title, and each offset adds the lengths before it: 0, 10,
// 10 + 20 = 30. One extra slot follows the last heading, with offset 0 and nothing left to write.
TEST(Tables, TableOfContentsWalk) {
    fx::HelpBuilder b;
    b.heading(3, "abcdefg", {});             // 10 bytes
    b.heading(3, std::string(17, 'x'), {}, true);  // 20 bytes
    b.heading(15, "zz", {});                 // 5 bytes
    std::string f = b.bytes();
    ipf::Document hf(view(f));
    EXPECT_EQ(hf.heading_offsets, (std::vector<uint32_t>{0, 10, 30, 0}));
    EXPECT_EQ(ipf::RunState(hf).headings_left, (std::vector<uint8_t>{1, 1, 1, 0}));
    EXPECT_EQ(hf.level_of(0), 3u);
    EXPECT_EQ(hf.level_of(1), 3u);
    EXPECT_EQ(hf.level_of(2), 15u);
    EXPECT_EQ(hf.level_of(3), 3u);  // the extra entry gives heading 0's level
}

// The step from entry 1 is its length, 0, so heading 2 gets offset 4 again and not 7, where "C"
// really starts.
TEST(Tables, ZeroLengthEntryHaltsTheWalk) {
    fx::HelpBuilder b;
    b.heading(1, "A", {});
    b.raw_heading({0, 2, 0});
    b.heading(3, "C", {});
    std::string f = b.bytes();
    ipf::Document hf(view(f));
    EXPECT_EQ(hf.heading_offsets, (std::vector<uint32_t>{0, 4, 4, 0}));
}

// The heading table is clamped to what follows the 78-byte header. Dictionary start plus length
// exceeds 32 bits, and the start alone lies past the file, so no bytes remain; the word table
// still has its 65535 slots, so that any number below the stated count can be looked up.
TEST(Tables, HugeHeaderClaimsAllocateNothing) {
    fx::HelpBuilder b;
    b.heading(1, "A", {});
    b.stated_headings_length = 0xFFFFFFFFu;
    b.stated_dictionary_length = 0xFFFFFFFFu;
    b.stated_dictionary_at = 0xFFFFFFF0u;
    b.stated_dictionary_words = 65535;
    std::string f = b.bytes();
    ipf::Document hf(view(f));
    EXPECT_EQ(hf.heading_table.size(), f.size() - 78);
    EXPECT_EQ(hf.dictionary_bytes.size(), 0u);
    EXPECT_EQ(hf.dict.wordp.size(), 65535u);
    EXPECT_EQ(hf.dict.wordp[65534].len, 0u);
}

// A word's length byte counts itself, so 0x04 precedes three characters and 0x01 is an empty word.
// The zero byte shortens "f" but not the step to the next word, which stays five bytes.
TEST(Tables, DictionaryWalk) {
    fx::HelpBuilder b;
    b.raw_word({0x04, 'a', 'b', 'c'});
    b.raw_word({0x01});
    b.raw_word({0x03, 'd', 'e'});
    b.raw_word({0x05, 'f', 0, 'g', 'h'});  // characters end at a zero byte
    b.raw_word({0x09, 'i', 'j'});          // runs past the dictionary's end
    std::string f = b.bytes();
    ipf::Document hf(view(f));
    ASSERT_EQ(hf.dict.wordp.size(), 5u);
    std::vector<std::string> words;
    for (auto w : hf.dict.wordp) words.emplace_back(hf.dict.lexicon.data() + w.off, w.len);
    EXPECT_EQ(words, (std::vector<std::string>{"abc", "", "de", "f", "ij"}));
}

// Entry bytes, and the section list and title they decode to.
struct EntryCase {
    const char* what;
    fx::Bytes entry;
    unsigned level;
    std::vector<uint16_t> sections;
    std::string title;
};

TEST(Tables, HeadingEntryDecoding) {
    // The title starts after the last byte below 0x20, and the list is the two-byte numbers just
    // before it. In "a skipped byte" that byte is 0x03, so the list is 0x12 0x03 = 786 and 0x44 is
    // passed over. With high byte 0x20 the split comes one byte early: 0x01 0x01 = 257, and the
    // title gains a space. The level is the low four bits of E[1], even where the length does not
    // cover it.
    const EntryCase cases[] = {
        {"two sections", {0x0A, 0x01, 0x02, 0x05, 0x00, 0x07, 0x00, 0x41, 0x62, 0x63}, 1, {5, 7}, "Abc"},
        {"a skipped byte", {0x0B, 0x21, 0x01, 0x44, 0x12, 0x03, 0x41, 0x42, 0x43, 0x44, 0x45}, 1, {786}, "ABCDE"},
        {"no sections", {0x06, 0x01, 0x00, 0x41, 0x42, 0x43}, 1, {}, "ABC"},
        {"last byte a control byte", {0x05, 0x02, 0x01, 0x41, 0x10}, 2, {0x1041}, ""},
        {"high byte 0x20", {0x06, 0x81, 0x01, 0x01, 0x20, 0x58}, 1, {257}, " X"},
        {"no control byte", {0x05, 0x41, 0x42, 0x43, 0x44}, 1, {}, ""},
        {"list before E[1]", {0x05, 0x03, 0x02, 0x41, 0x42}, 3, {}, ""},
        {"length 0", {0x00, 0x01, 0x00}, 1, {}, ""},
        {"length 1", {0x01, 0x05, 0x41}, 5, {}, ""},
        {"length 2", {0x02, 0x04, 0x00}, 4, {}, ""},
    };
    for (const auto& c : cases) {
        fx::HelpBuilder b;
        b.raw_heading(c.entry);
        std::string f = b.bytes();
        ipf::Document hf(view(f));
        ipf::HeadingEntry e = hf.decode_entry(0);
        EXPECT_EQ(e.level(), c.level) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(e.sections.begin(), e.sections.begin() + e.section_count), c.sections) << c.what;
        EXPECT_EQ(e.title_text(), c.title) << c.what;
    }
}

TEST(Tables, SectionRecordRead) {
    fx::HelpBuilder b;
    b.word("a");
    b.word("b");
    b.raw_section({0, 1}, {0, 1});  // the last word of the dictionary
    b.raw_section({0}, {0, 2});     // word 2 is outside it, though unused
    b.raw_section({}, {});
    std::string f = b.bytes();
    ipf::Document hf(view(f));
    // Shared by all three calls, so record 0's words are checked before the next call.
    ipf::SectionWords words;
    ipf::SectionRecord r = hf.record(0);
    EXPECT_TRUE(hf.words_of(r, words));
    EXPECT_EQ(r.stated_length, 2u);
    EXPECT_EQ(r.word_count, 2u);
    ASSERT_EQ(words.count, 2u);
    EXPECT_EQ(std::string(hf.dict.lexicon.data() + words.word[1].off, words.word[1].len), "b");
    // The whole table is tested, not just the words the text uses: with two words, number 2 is one
    // too high.
    EXPECT_FALSE(hf.words_of(hf.record(1), words));
    EXPECT_TRUE(hf.words_of(hf.record(2), words));
}

TEST(Tables, SectionCutShortByTheEndOfTheFile) {
    fx::HelpBuilder b;
    b.word("w");
    b.raw_section({0, 0, 0}, {0});
    std::string f = b.bytes();
    struct Case {
        const char* what;
        std::string file;
        // The first two are what the record head claims, the last two what the file still holds.
        uint32_t stated_length, word_count, text, words;
    } cases[] = {
        {"whole", f, 3, 1, 3, 1},
        {"word table cut: its entry is missing", f.substr(0, f.size() - 1), 3, 1, 3, 0},
        {"text cut: stated length kept, the text ends with the file", f.substr(0, f.size() - 3), 3, 1, 2, 0},
        {"record head cut", f.substr(0, f.size() - 6), 0, 0, 0, 0},
        {"offset entry cut", f.substr(0, f.size() - 15), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ipf::Document hf(view(c.file));
        ipf::SectionWords words;
        ipf::SectionRecord r = hf.record(0);
        EXPECT_TRUE(hf.words_of(r, words)) << c.what;
        EXPECT_EQ(r.stated_length, c.stated_length) << c.what;
        EXPECT_EQ(r.word_count, c.word_count) << c.what;
        EXPECT_EQ(r.text.size(), c.text) << c.what;
        EXPECT_EQ(words.count, c.words) << c.what;
    }
}
