// The command line: two paths, then up to eight numbers by position.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

namespace ipf {

// Arguments 3 to 10 are, in order, the mode, the first heading, the end of
// the range, the width, the margin, the blank-line policy, link expansion
// and child continuation.
struct Options {
    std::string help_path;    // argument 1
    std::string output_path;  // argument 2
    Settings settings;
    bool force = false;      // --force: an output file that is a help file may be replaced
    bool no_marker = false;  // --no-marker: no marker file at the end
    // --out-dir DIR INPUT...: every help file of the inputs (files, and
    // folders searched through) converted into DIR.
    std::string out_dir;
    std::vector<std::string> inputs;
    unsigned jobs = 0;       // --jobs N: files converted side by side; 0 chooses
    bool quiet = false;      // --quiet: no progress line
    bool list_archives = false;  // --list-archives ARCHIVE...: the help files that archives hold, listed
    bool archive() const { return !out_dir.empty(); }
};


// A named option of the command line.
struct OptionSpec {
    const char* name;         // the long form, without its dashes
    char short_form;          // 0 when there is none
    const char* value;        // what follows it ("a number", "a name", "a folder"); null for a flag
    const char* shown_value;  // how --help names its value ("N"); "" for a flag
    // One of the eight settings, which come by name or by position, not
    // both; the others say how the text is written, or ask for help.
    bool setting;
    // The field of the settings' table (c_interface/settings.def) that it
    // sets; empty for an option of the program's own.
    std::string_view field;
    const char* help;  // its line of --help, lines apart by "\n"; null for none of its own
};

// The options, in the order of --help.
std::span<const OptionSpec> command_line_options();

// The help's lines of the options, each "  -X, --NAME V" and its text, the
// lines of code pages after --codepage's.
std::string options_help(std::string_view code_page_lines);

// A signed decimal number: leading white space, an optional sign, then the
// digits up to the first non-digit. No digits gives 0; values beyond the
// signed 32-bit range give its nearest bound. The result is kept as its
// 32-bit two's-complement pattern, so -1 becomes 4294967295.
uint32_t parse_number(const char* s);

// Whether an argument after the two paths reads as a number: after leading
// white space and a sign, a digit. An empty or blank argument counts too
// (it is 0); anything else, such as a path or an option, does not.
bool reads_as_number(const char* s);

// What the command line asks for.
struct CommandLine {
    enum class Action { convert, help, version, usage_error };
    Action action = Action::convert;
    Options options;
    int paths = 0;      // how many of the two paths were given
    std::string error;  // for a usage error: what is wrong
};

// Takes the arguments after the program's own name: named options first
// (strictly checked, short flags bundled as in -xc; "--" ends them; --help
// wins wherever it stands among them), then the positional form: two paths
// and up to eight numbers, each of which must read as a number. Settings
// come by name or by position, not both. The paths are left empty when
// absent.
CommandLine parse_command_line(int argc, const char* const* argv);

// The characters that end a folder name in a path.
#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\:";
#else
inline constexpr std::string_view path_separators = "/";
#endif

// The marker file's name: the output path less its last four bytes, then
// ".&&&". The cut stops at the start of the file's name ("sub/ab" gives
// "sub/.&&&"), and in a path that is valid UTF-8 it takes a character that
// it would split whole.
std::string marker_name(const std::string& output_path, std::string_view separators = path_separators);

}  // namespace ipf
