#include <gtest/gtest.h>

#include "program/cmdline.h"

TEST(CommandLine, NumberConversion) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"42", 42},
        {"  +7", 7},
        {"\t-1", 4294967295u},
        {"12abc", 12},
        {"0x10", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"2147483647", 2147483647u},
        {"2147483648", 2147483647u},
        {"99999999999999999999999", 2147483647u},
        {"-2147483648", 2147483648u},
        {"-99999999999999999999", 2147483648u},
        {"007", 7},
        {"+-5", 0},
    };
    for (auto [text, value] : cases) EXPECT_EQ(ipf::parse_number(text), value) << '"' << text << '"';
}

TEST(CommandLine, PositionsAndDefaults) {
    const char* two[] = {"ipftext", "a.inf", "a.txt"};
    ipf::Options o = ipf::parse_options(3, two);
    EXPECT_EQ(o.help_path, "a.inf");
    EXPECT_EQ(o.output_path, "a.txt");
    const ipf::Settings d;
    const ipf::Settings& s = o.settings;
    EXPECT_EQ(s.pfunc, 0u);
    EXPECT_EQ(s.starthd, 0u);
    EXPECT_EQ(s.endhd, d.endhd);
    EXPECT_EQ(s.setlen, 80u);
    EXPECT_EQ(s.mgin, 0u);
    EXPECT_EQ(s.headblank, 1u);
    EXPECT_EQ(s.xref, 0u);
    EXPECT_EQ(s.dochild, 0u);

    const char* all[] = {"ipftext", "a", "b", "2", "3", "", "40", "4", "2", "1", "1", "99"};
    o = ipf::parse_options(12, all);
    EXPECT_EQ(s.pfunc, 2u);
    EXPECT_EQ(s.starthd, 3u);
    EXPECT_EQ(s.endhd, 0u);  // an empty argument is 0, not the default
    EXPECT_EQ(s.setlen, 40u);
    EXPECT_EQ(s.mgin, 4u);
    EXPECT_EQ(s.headblank, 2u);
    EXPECT_EQ(s.xref, 1u);
    EXPECT_EQ(s.dochild, 1u);
}

TEST(CommandLine, MarkerNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"OUT.TXT", "OUT.&&&"},
        {"report.text", "report..&&&"},
        {"noext", "n.&&&"},
        {"abc", ".&&&"},
        {"sub/ab", "sub/.&&&"},        // never into the folder's name
        {"sub/abcd", "sub/.&&&"},
        {"/abc", "/.&&&"},
        {"a/b.c/defgh", "a/b.c/d.&&&"},
        {"\xC3\x9C" "abc", ".&&&"},      // U+00DC would be split: it goes whole
        {"x\xC3\x9C" "abc", "x.&&&"},
        {"\xE2\x82\xAC.txt", "\xE2\x82\xAC.&&&"},
        {"\xDC" "abcd", "\xDC.&&&"},     // not UTF-8: bytes, as they are
        {"\xDC" "abc", ".&&&"},
    };
    for (auto [path, marker] : cases) EXPECT_EQ(ipf::marker_name(path, "/"), marker) << path;
    EXPECT_EQ(ipf::marker_name("C:ab", "/\\:"), "C:.&&&");
    EXPECT_EQ(ipf::marker_name("dir\\ab", "/\\:"), "dir\\.&&&");
}
