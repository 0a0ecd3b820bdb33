/*
 * Runs argument lists through the command line reader and compares the action, the options and the
 * exact error texts that come back. The settings can be given by position, read leniently as
 * numbers, or by named options, read strictly, and the tests hold the two readings apart. Most
 * tests after the first few go through the parse helper, which supplies the program name. Two
 * tests expand the settings table by macro, so that the command line, the bindings and the tests'
 * own list of fields must change together. The rest checks the marker file's name and how bytes
 * from outside are printed in messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "program/cmdline.h"
#include "markup/formats.h"
#include "program/messages.h"

// Blanks and one sign are skipped, then digits are read up to the first other character, so "0x10"
// stops at x and gives 0, and "+-5" finds no digit after its one sign. The value is held within
// the signed 32-bit range before it becomes unsigned: 2147483648 gives 2147483647, while -1 wraps
// to 4294967295.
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
    // The quotes in the failure message make the empty text and the leading blanks visible.
    for (auto [text, value] : cases) EXPECT_EQ(ipf::parse_number(text), value) << '"' << text << '"';
}

TEST(CommandLine, PositionsAndDefaults) {
    const char* two[] = {"ipftext", "a.inf", "a.txt"};
    ipf::Options o = ipf::parse_command_line(3, two).options;
    EXPECT_EQ(o.help_path, "a.inf");
    EXPECT_EQ(o.output_path, "a.txt");
    const ipf::Settings d;
    // A reference into o, not a copy: each later assignment to o changes what s shows, so the
    // checks further down read the newest parse.
    const ipf::Settings& s = o.settings;
    EXPECT_EQ(s.mode, ipf::Mode::convert);
    EXPECT_EQ(s.first_heading, 0u);
    // Compared with a default-constructed Settings, so a change of that default needs no change
    // here.
    EXPECT_EQ(s.end_heading, d.end_heading);
    EXPECT_EQ(s.width, 80u);
    EXPECT_EQ(s.margin, 0u);
    EXPECT_EQ(s.blank_lines, ipf::BlankLines::after_headings_and_texts);
    EXPECT_FALSE(s.expand_links);
    EXPECT_FALSE(s.child_continuation);

    // After the two paths the order is mode, first heading, end heading, width, margin, blank
    // lines, links, child continuation. The 99 stands past the last of these and must neither
    // change a setting checked here nor get in its way.
    const char* all[] = {"ipftext", "a", "b", "2", "3", "", "40", "4", "2", "1", "1", "99"};
    o = ipf::parse_command_line(12, all).options;
    EXPECT_EQ(s.mode, ipf::Mode::batch);
    EXPECT_EQ(s.first_heading, 3u);
    EXPECT_EQ(s.end_heading, 0u);  // an empty argument is 0, not the default
    EXPECT_EQ(s.width, 40u);
    EXPECT_EQ(s.margin, 4u);
    EXPECT_EQ(s.blank_lines, ipf::BlankLines::in_texts_too);
    EXPECT_TRUE(s.expand_links);
    EXPECT_TRUE(s.child_continuation);

    // A number past the last mode or policy names the last; a switch is on
    // at 1 alone.
    const char* past[] = {"ipftext", "a", "b", "7", "0", "9", "80", "0", "5", "2", "3"};
    o = ipf::parse_command_line(11, past).options;
    EXPECT_EQ(s.mode, ipf::Mode::range);
    EXPECT_EQ(s.blank_lines, ipf::BlankLines::after_headings);
    EXPECT_FALSE(s.expand_links);
    EXPECT_FALSE(s.child_continuation);
}

// The last four bytes of the path make way for ".&&&", whatever they are: "report.text" loses
// "text" but keeps its dot, hence two dots in a row. The cut stops at the last separator, and it
// moves back to the start of a UTF-8 character it would split: in "x", C3 9C, "abc" it would fall
// after C3, so only "x" stays.
TEST(CommandLine, MarkerNames) {
    // The literals are broken after the escapes because a hex escape takes in as many hex digits
    // as follow: without the break, the letters of "abc" would become part of it.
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
    // The second argument lists the characters that count as separators. With the colon among
    // them, "C:ab" keeps its "C:" although four bytes back would reach the start of the path.
    EXPECT_EQ(ipf::marker_name("C:ab", "/\\:"), "C:.&&&");
    EXPECT_EQ(ipf::marker_name("dir\\ab", "/\\:"), "dir\\.&&&");
}

namespace {

// Puts the program name in front, since the parser expects it as the first argument and the count
// includes it. The list is taken by value, so the insertion leaves the caller's own list alone.
ipf::CommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ipftext");
    return ipf::parse_command_line(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(CommandLine, NamedOptions) {
    using A = ipf::CommandLine::Action;
    ipf::CommandLine c = parse({"--list", "a", "b"});
    EXPECT_EQ(c.options.settings.mode, ipf::Mode::listing);
    EXPECT_EQ(c.options.help_path, "a");
    EXPECT_EQ(c.paths, 2);
    // A value may be the next argument, follow an equals sign, or be attached to a short option:
    // 10, 20 and 40 arrive in these three ways.
    c = parse({"--batch", "--first", "10", "--end=20", "-w40", "-m", "4", "--blanks=2", "-x", "-c", "a", "b"});
    ASSERT_EQ(c.action, A::convert);
    const ipf::Settings& s = c.options.settings;
    EXPECT_EQ(s.mode, ipf::Mode::batch);
    EXPECT_EQ(s.first_heading, 10u);
    EXPECT_EQ(s.end_heading, 20u);
    EXPECT_EQ(s.width, 40u);
    EXPECT_EQ(s.margin, 4u);
    EXPECT_EQ(s.blank_lines, ipf::BlankLines::in_texts_too);
    EXPECT_TRUE(s.expand_links);
    EXPECT_TRUE(s.child_continuation);
    EXPECT_EQ(parse({"--range", "a", "b"}).options.settings.mode, ipf::Mode::range);
    // By name a number may use the full unsigned 32-bit range, where parse_number stops positive
    // digits at 2147483647.
    EXPECT_EQ(parse({"--width", "4294967295", "a", "b"}).options.settings.width, 4294967295u);
    // "--" ends the options; "-" alone is a path
    c = parse({"-l", "--", "-x.inf", "-"});
    EXPECT_EQ(c.options.help_path, "-x.inf");
    EXPECT_EQ(c.options.output_path, "-");
    EXPECT_FALSE(c.options.settings.expand_links);
    EXPECT_EQ(parse({"-", "-"}).paths, 2);
    EXPECT_EQ(parse({"-h"}).action, A::help);
    EXPECT_EQ(parse({"--help", "a", "b"}).action, A::help);
    EXPECT_EQ(parse({"-V"}).action, A::version);
    // HTML and Markdown are UTF-8 from the file's own code page unless one is named
    c = parse({"--format", "HTML", "a", "b"});
    EXPECT_EQ(c.options.settings.format, ipf::Format::html);
    EXPECT_EQ(c.options.settings.code_page, ipf::code_page_of_file);
    // Naming the encoding is enough to leave the file's raw bytes: the format stays text here, yet
    // the code page moves from 0 to the file's own.
    EXPECT_EQ(parse({"--encoding", "utf-8", "a", "b"}).options.settings.code_page, ipf::code_page_of_file);
    c = parse({"--format=md", "--codepage", "852", "a", "b"});
    EXPECT_EQ(c.options.settings.format, ipf::Format::markdown);
    EXPECT_EQ(c.options.settings.code_page, 852u);
    EXPECT_EQ(parse({"--format", "text", "a", "b"}).options.settings.code_page, 0u);
    // The command line's formats are the bindings' choices, by the same
    // names in the order of their values.
    std::string bindings, command_line;
// The table is included inside the function body, so each of its entries expands to one if
// statement. Only the entry whose field is "format" stores its choices, a string of names parted
// by single blanks, as the loop below builds it.
#define IPFTEXT_SETTING(field, binding_name, kind, default_value, largest, choices) \
    if (std::string(#field) == "format") bindings = choices;
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING
    // The address of f less the start of the array is its index, which must equal its enum value.
    // A reordered array therefore fails here even if the joined names still looked right.
    for (const ipf::FormatName& f : ipf::format_names) {
        EXPECT_EQ(static_cast<size_t>(f.format), static_cast<size_t>(&f - ipf::format_names));
        command_line += (command_line.empty() ? "" : " ") + std::string(f.name);
    }
    EXPECT_EQ(command_line, bindings);
}

// Each option that names a field of the settings' table sets that field,
// and every field that the bindings set has such an option: a field added
// to the table and forgotten by the command line's reading (or by this
// test's list of fields) fails here.
TEST(CommandLine, EveryOptionSetsTheFieldItNames) {
    // A field of the settings as the command line leaves it, as a number.
    auto field = [](const ipf::CommandLine& c, std::string_view name) -> uint64_t {
        const ipf::Settings& s = c.options.settings;
        if (name == "mode") return static_cast<uint64_t>(s.mode);
        if (name == "first_heading") return s.first_heading;
        if (name == "end_heading") return s.end_heading;
        if (name == "width") return s.width;
        if (name == "margin") return s.margin;
        if (name == "blank_lines") return static_cast<uint64_t>(s.blank_lines);
        if (name == "expand_links") return s.expand_links;
        if (name == "child_continuation") return s.child_continuation;
        if (name == "format") return static_cast<uint64_t>(s.format);
        // The encoding has no member of its own in Settings, so it is judged by its effect: code
        // page 0 means that the bytes are not decoded.
        if (name == "encoding") return s.code_page != 0;  // UTF-8: decoded from a code page
        if (name == "code_page") return s.code_page;
        if (name == "line_ends") return s.lf_line_ends;
        if (name == "pictures") return static_cast<uint64_t>(s.pictures);
        if (name == "recover") return s.recover;
        // Records a failure without ending the test, so that one run reports each unknown field by
        // name. The 0 returned only satisfies the compiler's need for a value.
        ADD_FAILURE() << "the test knows no field " << name;
        return 0;
    };
    std::vector<std::string> fields;
// Entries of kind "own" are left out, so they are not required to have an option. What this list
// still holds at the end of the test are the fields that no option has set.
#define IPFTEXT_SETTING(field_name, binding_name, kind, default_value, largest, choices) \
    if (std::string_view(#kind) != "own") fields.push_back(#field_name);
#include "c_interface/settings.def"
#undef IPFTEXT_SETTING
    // The baseline of defaults that each option's result is compared with.
    const ipf::CommandLine plain = parse({"a", "b"});
    for (const std::string& f : fields) field(plain, f);  // every field is known here
    for (const ipf::OptionSpec& o : ipf::command_line_options()) {
        // Some options set nothing in the table, and there is no field to compare for them.
        if (o.field.empty()) continue;
        const std::string name = std::string("--") + o.name;
        // The value each takes, with what it needs beside it.
        std::vector<std::string> args;
        // Without this the parser would refuse the option: a code page for text left in the file's
        // bytes is a usage error.
        if (name == "--codepage") args = {"--encoding", "utf-8"};
        if (name == "--pictures") args = {"--format", "html"};
        args.push_back(name);
        if (o.value) {
            // Each value has to differ from the default, or the comparison below could not tell
            // that the option took effect: --width, for one, goes from 80 to 7.
            args.push_back(name == "--encoding" ? "utf-8" : name == "--format" ? "html" : name == "--pictures" ? "files"
                           : name == "--codepage" ? "852" : "7");
        }
        args.insert(args.end(), {"a", "b"});
        std::vector<const char*> argv;
        // The pointers are taken only once args is complete, since a growing vector may move its
        // strings and leave earlier pointers dangling. args also has to outlive the parse.
        for (const std::string& a : args) argv.push_back(a.c_str());
        const ipf::CommandLine c = parse(argv);
        ASSERT_EQ(c.action, ipf::CommandLine::Action::convert) << name << ": " << c.error;
        EXPECT_NE(field(c, o.field), field(plain, o.field)) << name << " leaves " << o.field << " as it was";
        // Two options may set the same field; erasing a name that is already gone does nothing.
        std::erase(fields, std::string(o.field));
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(fields.empty()) << "no option sets " << fields.front();
}

// Named options are read strictly where positions are lenient: "12abc" is refused after --width,
// but gives 12 as the positional width. Each case must also leave an error text for the user.
TEST(CommandLine, UsageErrors) {
    const std::vector<std::vector<const char*>> cases = {
        {"--width", "12abc", "a", "b"},  // trailing garbage
        {"--width", "-1", "a", "b"},     // no sign
        {"--width", "4294967296", "a", "b"},
        {"--margin", "1000001", "a", "b"},
        {"--first=", "a", "b"},
        {"--width"},  // no number
        {"--xref=1", "a", "b"},
        {"--colour", "a", "b"},
        {"-z", "a", "b"},
        {"--list", "--batch", "a", "b"},
        {"-x", "a", "b", "0"},  // by name and by position
        {"--format", "pdf", "a", "b"},
        {"--format"},
        {"--format", "html", "--lf", "a", "b"},  // HTML's line ends are LF already
        {"--codepage", "852", "a", "b"},         // text in the file's bytes has no code page
    };
    for (const auto& args : cases) {
        ipf::CommandLine c = parse(args);
        EXPECT_EQ(c.action, ipf::CommandLine::Action::usage_error) << args[0];
        EXPECT_FALSE(c.error.empty());
    }
    // the positional form is as it always was
    EXPECT_EQ(parse({"a", "b", "0", "0", "-1", "12abc"}).options.settings.width, 12u);
}

// An option where the output path belongs is a slip, refused before
// anything is written; after -- it is a path.
// The code page of the text: the file's by default, the header's or one
// named.
TEST(CommandLine, CodePageOfTheFileOfTheHeaderOrNamed) {
    EXPECT_EQ(parse({"--encoding", "utf-8", "a", "b"}).options.settings.code_page, ipf::code_page_of_file);
    EXPECT_EQ(parse({"-f", "html", "a", "b"}).options.settings.code_page, ipf::code_page_of_file);
    EXPECT_EQ(parse({"-f", "html", "--codepage", "header", "a", "b"}).options.settings.code_page,
              ipf::code_page_of_header);
    // The word is matched without regard to the case of its letters.
    EXPECT_EQ(parse({"-f", "html", "--codepage=HEADER", "a", "b"}).options.settings.code_page, ipf::code_page_of_header);
    EXPECT_EQ(parse({"-f", "html", "--codepage", "866", "a", "b"}).options.settings.code_page, 866u);
    // Only the part of the message that lists "header" as a choice and quotes the wrong word is
    // fixed; the rest may change freely.
    EXPECT_NE(parse({"-f", "html", "--codepage", "heading", "a", "b"}).error.find(", or header, not 'heading'"),
              std::string::npos);
}

// Reading of options ends at the first path, so a word with a dash after it stands where the
// output path belongs. The text depends on whether the parser knows the word: a known option is
// told to go before the paths, an unknown one also gets the advice about --.
TEST(CommandLine, NoOptionInTheOutputsPlace) {
    const std::pair<std::vector<const char*>, std::string> cases[] = {
        {{"MANUAL.INF", "--help"}, "the output path '--help' is an option; options go before the paths"},
        {{"MANUAL.INF", "-l"}, "the output path '-l' is an option; options go before the paths"},
        {{"MANUAL.INF", "--list"}, "the output path '--list' is an option; options go before the paths"},
        {{"MANUAL.INF", "-x"}, "the output path '-x' is an option; options go before the paths"},
        {{"MANUAL.INF", "--version"}, "the output path '--version' is an option; options go before the paths"},
        {{"MANUAL.INF", "-w", "72"}, "the output path '-w' is an option; options go before the paths"},
        {{"MANUAL.INF", "--width=72"}, "the output path '--width=72' is an option; options go before the paths"},
        {{"-f", "html", "MANUAL.INF", "-q"}, "the output path '-q' is an option; options go before the paths"},
        {{"MANUAL.INF", "--colour"},
         "the output path '--colour' begins with -; options go before the paths, and a path that begins with - "
         "goes after --, as in: ipftext -- MANUAL.INF --colour"},
        {{"MANUAL.INF", "-9.txt"},
         "the output path '-9.txt' begins with -; options go before the paths, and a path that begins with - goes "
         "after --, as in: ipftext -- MANUAL.INF -9.txt"},
    };
    for (const auto& [args, message] : cases) {
        const ipf::CommandLine c = parse(args);
        EXPECT_EQ(c.action, ipf::CommandLine::Action::usage_error) << args[1];
        EXPECT_EQ(c.error, message);
    }
    // A bare - is accepted without --, unlike other words that begin with a dash.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"--", "MANUAL.INF", "--help"},
                                                 {"--", "MANUAL.INF", "-x.txt"}, {"MANUAL.INF", "-"}}) {
        const ipf::CommandLine c = parse(args);
        EXPECT_EQ(c.action, ipf::CommandLine::Action::convert) << args[1];
        EXPECT_EQ(c.options.output_path, args.back());
    }
}

// A text passes if it is blank or if a digit follows the optional blanks and sign; what comes
// after the digits does not matter. A lone sign fails, as it has no digit.
TEST(CommandLine, PositionalSettingsMustReadAsNumbers) {
    const std::pair<const char*, bool> cases[] = {
        {"12", true}, {"-1", true}, {" +7", true}, {"12abc", true}, {"0x10", true}, {"", true}, {"  ", true},
        {"b.inf", false}, {"out.txt", false}, {"--width", false}, {"-w", false}, {"-", false}, {"+", false},
        {"x1", false},
    };
    for (auto [text, number] : cases) {
        EXPECT_EQ(ipf::reads_as_number(text), number) << '"' << text << '"';
        // The text lands in the fourth place, that of the first heading, so the parser must refuse
        // exactly those texts that reads_as_number rejects.
        ipf::CommandLine c = parse({"a", "b", "0", text});
        EXPECT_EQ(c.action == ipf::CommandLine::Action::usage_error, !number) << '"' << text << '"';
    }
    // past the tenth argument nothing is read
    EXPECT_EQ(parse({"a", "b", "0", "0", "1", "80", "0", "1", "0", "0", "x.inf"}).action,
              ipf::CommandLine::Action::convert);
}

TEST(CommandLine, BundlesHelpAndSuggestions) {
    using A = ipf::CommandLine::Action;
    // Short switches may share one dash. One that takes a value ends the bundle: in -lxw72 the
    // rest, 72, is the width, and in -xm the value is the next argument.
    ipf::CommandLine c = parse({"-xc", "a", "b"});
    EXPECT_TRUE(c.options.settings.expand_links);
    EXPECT_TRUE(c.options.settings.child_continuation);
    c = parse({"-lxw72", "a", "b"});
    EXPECT_EQ(c.options.settings.mode, ipf::Mode::listing);
    EXPECT_EQ(c.options.settings.width, 72u);
    c = parse({"-xm", "4", "a", "b"});
    EXPECT_EQ(c.options.settings.margin, 4u);
    c = parse({"--no-wrap", "--no-marker", "--force", "a", "b"});
    // No wrapping is stored as the largest width, not as a flag, so a width of 4294967295 means
    // the same.
    EXPECT_EQ(c.options.settings.width, 4294967295u);
    EXPECT_TRUE(c.options.no_marker);
    EXPECT_TRUE(c.options.force);
    EXPECT_EQ(parse({"--no-marker", "a", "b", "1"}).options.settings.mode, ipf::Mode::listing);  // not a setting
    // --help wins over anything among the options, a mistake included
    for (std::vector<const char*> args : {std::vector<const char*>{"--bogus", "--help"}, {"-w", "x", "-h", "a"},
                                          {"-V", "--help"}, {"-xh", "a", "b"}})
        EXPECT_EQ(parse(args).action, A::help) << args[0];
    EXPECT_EQ(parse({"--", "--help", "b"}).action, A::convert);
    // the nearest name, when one is near
    EXPECT_EQ(parse({"--widht", "40", "a", "b"}).error, "unknown option '--widht'; did you mean --width?");
    // A missing letter, a missing dash or two letters swapped are near enough for a suggestion;
    // --colour is near no option and gets none.
    EXPECT_EQ(parse({"--lst", "a", "b"}).error, "unknown option '--lst'; did you mean --list?");
    EXPECT_EQ(parse({"--nowrap", "a", "b"}).error, "unknown option '--nowrap'; did you mean --no-wrap?");
    EXPECT_EQ(parse({"--colour", "a", "b"}).error, "unknown option '--colour'");
    // A long name after one dash is recognised before -w could take "idth" as its value.
    EXPECT_EQ(parse({"-width", "40", "a", "b"}).error,
              "unknown option '-width'; long options take two dashes: --width");
    // Although x is a valid switch, the unknown z spoils the bundle, and the message quotes the
    // argument whole.
    EXPECT_EQ(parse({"-xz", "a", "b"}).error,
              "unknown option '-xz'; a path that begins with - goes after --, as in: ipftext -- -xz OUTFILE");
    EXPECT_EQ(parse({"-x.inf", "b"}).error,
              "unknown option '-x.inf'; a path that begins with - goes after --, as in: ipftext -- -x.inf OUTFILE");
}

// Control bytes, and bytes that are not part of well-formed UTF-8, come out as \x and two small
// hex digits each, while other characters pass as they are. C2 9B is well-formed but encodes a
// control character, so both its bytes are escaped.
TEST(Messages, BytesFromOutsideAreShownNotObeyed) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 'a.inf'", "plain 'a.inf'"},
        {"bad\x1b[2J.inf", "bad\\x1b[2J.inf"},                  // an escape sequence
        {"line\r\nbreak\t\x7f", "line\\x0d\\x0abreak\\x09\\x7f"},  // controls of every kind
        {"\xC3\xBC" "ber \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xBC" "ber \xE2\x82\xAC \xF0\x9F\x98\x80"},  // UTF-8 passes
        {"c1 \xC2\x9B" "31m", "c1 \\xc2\\x9b31m"},                // a C1 control in UTF-8: CSI
        {"latin1 \x9b" "31m \xFC", "latin1 \\x9b31m \\xfc"},      // bytes that are not UTF-8
        {"cut \xE2\x82", "cut \\xe2\\x82"},                       // a sequence cut short
        {"overlong \xC0\xAF \xED\xA0\x80", "overlong \\xc0\\xaf \\xed\\xa0\\x80"},
    };
    for (const auto& [given, shown] : cases) EXPECT_EQ(ipf::for_terminal(given), shown) << given;
}
