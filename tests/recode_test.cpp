// Text in UTF-8 and with LF line ends: the code pages, the PC glyphs of the
// control bytes, the line ends the converter writes, double-byte pages, and
// bytes that stand for nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "fixture.h"
#include "golden.h"
#include "text/recode.h"
#include "text/textout.h"

using fx::Text;

namespace {

// The PC glyphs of 0x01 to 0x1F, and 0x7F, as UTF-8.
const char* const glyphs[32] = {
    "",        "\u263a", "\u263b", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25d8", "\u25cb", "\u25d9",
    "\u2642",  "\u2640", "\u266a", "\u266b", "\u263c", "\u25ba", "\u25c4", "\u2195", "\u203c", "\u00b6", "\u00a7",
    "\u25ac",  "\u21a8", "\u2191", "\u2193", "\u2192", "\u2190", "\u221f", "\u2194", "\u25b2", "\u25bc"};
const char* const glyph_7f = "\u2302";

std::string recoded(const std::string& text, uint32_t code_page, bool lf = false) {
    ipf::StringSink sink;
    EXPECT_EQ(ipf::recode(text.data(), text.size(), code_page, lf, sink), ipf::Status::ok);
    return sink.bytes;
}

}  // namespace

TEST(Recode, CodePagesGlyphsAndLineEnds) {
    const struct {
        uint32_t code_page;
        bool lf;
        std::string in, out;
    } cases[] = {
        {850, false, "Caf\x82 \x81" "ber\r\n", "Caf\u00e9 \u00fcber\r\n"},
        {437, false, "\xc9\xcd\xbb\r\n", "\u2554\u2550\u2557\r\n"},  // box drawing
        {850, false, "\x07 item \x10\x11\x18\x19\x7f\r\n", "\u2022 item \u25ba\u25c4\u2191\u2193\u2302\r\n"},
        {850, true, "a\r\nb\r\n", "a\nb\n"},
        {850, false, "a\rb\r\r\n", "a\u266ab\u266a\r\n"},  // a CR of the text is a glyph
        {850, false, std::string("nul\0!", 5), std::string("nul\0!", 5)},
        {866, false, "\x8f\xe0\xa8\xa2\xa5\xe2", "\u041f\u0440\u0438\u0432\u0435\u0442"},
        {857, false, "\xd5|\xe7", "\ufffd|\ufffd"},  // bytes the page does not map
        {932, false, "\x82\xa0\x93\xfa\x96\x7b", "\u3042\u65e5\u672c"},  // a second byte in the ASCII range
        {936, false, "\xc4\xe3\xba\xc3\xd6\xd0\xce\xc4", "\u4f60\u597d\u4e2d\u6587"},
        {949, false, "\xc7\xd1\xb1\xb9\xbe\xee", "\ud55c\uad6d\uc5b4"},
        {950, false, "\xa4\xa4\xa4\xe5\xc1\x63\xc5\xe9", "\u4e2d\u6587\u7e41\u9ad4"},
        {932, false, "\x82\x31\r\n", "\ufffd1\r\n"},  // a first byte that no fitting second byte follows
        // IBM's Japanese: 932's pairs, and single bytes of their own.
        {942, false, "\x80\xa0\xfd \x82\xa0\x93\xfa\x96\x7b", "\u00a2\u00a3\u00ac \u3042\u65e5\u672c"},
        {943, false, "\x82\xa0\x93\xfa\x96\x7b\xb1", "\u3042\u65e5\u672c\uff71"},
        {936, false, "\xc4\r\n", "\ufffd\r\n"},
        {936, false, "end \xc4", "end \ufffd"},   // cut at the end of the text
        {0, true, "\x82\r\n\x07\r", "\x82\n\x07\r"},   // only the line ends change
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recoded(c.in, c.code_page, c.lf), c.out) << c.code_page << " " << c.in;
        // The same however the text is cut into writes: a CR LF pair or a
        // pair of bytes may be cut.
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            ipf::StringSink sink;
            ipf::Recoder r(sink, ipf::find_code_page(c.code_page), c.lf);
            EXPECT_TRUE(r.write(c.in.data(), cut) && r.write(c.in.data() + cut, c.in.size() - cut) && r.finish());
            EXPECT_EQ(sink.bytes, c.out) << c.code_page << " " << c.in << ", cut at " << cut;
        }
    }
    ipf::StringSink unused;
    EXPECT_EQ(ipf::recode("x", 1, 1253, false, unused), ipf::Status::unknown_code_page);
    for (uint32_t cp : {437u, 850u, 852u, 855u, 857u, 860u, 861u, 862u, 863u, 864u, 865u, 866u, 869u, 874u, 1250u,
                        1251u, 1252u, 932u, 936u, 942u, 943u, 949u, 950u})
        EXPECT_TRUE(ipf::code_page_known(cp)) << cp;
    EXPECT_FALSE(ipf::code_page_known(0));
    EXPECT_FALSE(ipf::code_page_known(65001));
}

// The Japanese pages draw lines with some of the control bytes, which their
// books frame tables with.
std::string line_drawing_932(unsigned c) {
    switch (c) {
        case 0x01: return "\u250C";
        case 0x02: return "\u2510";
        case 0x03: return "\u2514";
        case 0x04: return "\u2518";
        case 0x05: return "\u2502";
        case 0x06: return "\u2500";
        case 0x10: return "\u253C";
        case 0x15: return "\u2534";
        case 0x16: return "\u252C";
        case 0x17: return "\u2524";
        case 0x19: return "\u251C";
        default: return {};
    }
}

// Every code page shows the control bytes as the same PC glyphs, in text
// and in pages alike (a CR and an LF of the text are glyphs only in pages),
// but for the line drawing of the Japanese page.
TEST(Recode, EveryCodePageShowsTheControlBytesAsGlyphs) {
    for (uint32_t cp : {437u, 850u, 852u, 855u, 857u, 860u, 861u, 862u, 863u, 864u, 865u, 866u, 869u, 874u, 1250u,
                        1251u, 1252u, 932u, 936u, 942u, 943u, 949u, 950u}) {
        for (unsigned c = 1; c < 0x80; c = c == 0x1F ? 0x7F : c + 1) {
            const std::string lines = cp == 932 || cp == 942 || cp == 943 ? line_drawing_932(c) : "";
            const std::string glyph = c == 0x7F ? glyph_7f : !lines.empty() ? lines : glyphs[c];
            std::string word = "a";
            word += static_cast<char>(c);
            if (c != '\n') {
                EXPECT_EQ(recoded(word + "\r\n", cp), "a" + glyph + "\r\n") << cp << " " << c;
            }
            word += 'b';
            fx::HelpBuilder b;
            b.heading(1, "T", {b.section(Text().word(word))});
            EXPECT_NE(fx::convert(b.bytes(), {.code_page = cp, .format = ipf::Format::html}).find("<p>a" + glyph + "b</p>"),
                      std::string::npos) << cp << " " << c;
        }
    }
}

// A manual of known words in each double-byte page: its UTF-8 text.
TEST(Recode, DoubleByteManuals) {
    const struct {
        uint32_t code_page;
        std::string title, words, text;
    } manuals[] = {
        {932, "\x93\xfa\x96\x7b", "\x82\xa0 \x93\xfa\x96\x7b", "\u65e5\u672c    1/1 \r\n\r\n\u3042 \u65e5\u672c\r\n"},
        {936, "\xd6\xd0\xce\xc4", "\xc4\xe3\xba\xc3 \xd6\xd0\xce\xc4", "\u4e2d\u6587    1/1 \r\n\r\n\u4f60\u597d \u4e2d\u6587\r\n"},
        {949, "\xc7\xd1", "\xc7\xd1\xb1\xb9\xbe\xee \xc7\xd1", "\ud55c    1/1 \r\n\r\n\ud55c\uad6d\uc5b4 \ud55c\r\n"},
        {950, "\xa4\xa4\xa4\xe5", "\xc1\x63\xc5\xe9 \xa4\xa4", "\u4e2d\u6587    1/1 \r\n\r\n\u7e41\u9ad4 \u4e2d\r\n"},
        {942, "\x93\xfa\x96\x7b", "\x82\xa0 \x93\xfa\x96\x7b", "\u65e5\u672c    1/1 \r\n\r\n\u3042 \u65e5\u672c\r\n"},
    };
    for (const auto& m : manuals) {
        fx::HelpBuilder b;
        b.heading(1, m.title, {b.section(Text(m.words).code(fx::PARA))});
        const std::string file = b.bytes();
        for (unsigned threads : {1u, 3u}) {
            fx::Result r = fx::run(file, {.code_page = m.code_page}, {.threads = threads, .chunk_bytes = 1});
            EXPECT_EQ(r.text, " " + m.text + "\r\n") << m.code_page;
        }
    }
}

// A book whose header names 942 reads as Japanese in its page, its title
// too, as the file's own code page.
TEST(Recode, ABookInCodePage942ReadsAsJapanese) {
    fx::HelpBuilder b;
    b.book("\x93\xfa\x96\x7b\x8c\xea", 942);  // "日本語"
    b.heading(1, "\x93\xfa\x96\x7b", {b.section(Text("\x82\xa0\x82\xa2 \x80"))});
    const std::string page = fx::convert(b.bytes(), {.code_page = ipf::code_page_of_file, .format = ipf::Format::html});
    EXPECT_NE(page.find("<title>\u65e5\u672c\u8a9e</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p>\u3042\u3044 \u00a2</p>"), std::string::npos) << page;
}

// A text in pieces recodes as the pieces joined, wherever they are cut:
// between CR and LF, and between the bytes of a pair.
TEST(Recode, PiecesAsTheWhole) {
    const std::string text = "a\r\n\x93\xfa\x96\x7b\r\n\r" "b\x81\r\n";
    for (const bool lf : {false, true}) {
        const std::string whole = recoded(text, 932, lf);
        for (size_t cut = 0; cut <= text.size(); ++cut)
            for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
                const std::string_view t(text);
                const std::string_view pieces[] = {t.substr(0, cut), t.substr(cut, cut2 - cut), t.substr(cut2)};
                ipf::StringSink sink;
                EXPECT_EQ(ipf::recode(pieces, 3, 932, lf, sink), ipf::Status::ok);
                EXPECT_EQ(sink.bytes, whole) << cut << " " << cut2;
            }
    }
}

// Every corpus file's UTF-8 text is what iconv makes of its text, with the
// control bytes shown as their glyphs; with --lf, the same with LF line ends.
TEST(Recode, CorpusInUtf8IsIconvOfTheText) {
    namespace fs = std::filesystem;
    const auto files = golden::corpus_files(IPFTEXT_CORPUS);
    if (files.empty()) {
        if (golden::on_ci()) FAIL() << "CI=true but no corpus at " << IPFTEXT_CORPUS;
        GTEST_SKIP() << "no corpus at " << IPFTEXT_CORPUS;
    }
    if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv here";
    const fs::path dir = fs::temp_directory_path() / ("ipftext-iconv-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& name : files) {
        const std::string raw = fx::run(golden::slurp(std::string(IPFTEXT_CORPUS) + "/" + name)).text;
        std::ofstream(dir / "raw", std::ios::binary) << raw;
        const std::string command = "iconv -f CP850 -t UTF-8 '" + (dir / "raw").string() + "' > '" +
                                    (dir / "utf8").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << name;
        const std::string converted = golden::slurp((dir / "utf8").string());
        std::string expected, expected_lf;
        for (size_t i = 0; i < converted.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(converted[i]);
            if (c == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n') {
                expected += "\r\n";
                expected_lf += "\n";
                ++i;
                continue;
            }
            const std::string glyph = c >= 1 && c < 0x20 ? glyphs[c] : c == 0x7F ? glyph_7f : std::string(1, converted[i]);
            expected += glyph;
            expected_lf += glyph;
        }
        const std::string file = golden::slurp(std::string(IPFTEXT_CORPUS) + "/" + name);
        EXPECT_TRUE(fx::run(file, {.code_page = 850}).text == expected) << name;
        EXPECT_TRUE(fx::run(file, {.code_page = 850, .lf_line_ends = true}).text == expected_lf) << name;
    }
    fs::remove_all(dir);
}
