// ipftext: converts an OS/2 INF/HLP help file to plain text, HTML, Markdown or
// an EPUB e-book.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <ipftext.hpp>

#include "program/archive.h"
#include "program/cmdline.h"
#include "program/conversion.h"
#include "program/messages.h"
#include "program/platform.h"
#include "text/codepages.h"

namespace {

// Printed to standard output at the head of the help, and to standard error by usage_failure.
const char usage[] =
    "usage: ipftext [OPTIONS] HELPFILE OUTFILE\n"
    "       ipftext [OPTIONS] --out-dir DIR HELPFILE|FOLDER...\n"
    "       ipftext [OUTPUT OPTIONS] HELPFILE OUTFILE [MODE [FIRST [END [WIDTH [MARGIN [BLANKS [XREF [CHILD]]]]]]]]\n";

// The help is in two constants because the list of options is generated and goes between them.
const char help_top[] =
    "Converts an OS/2 INF/HLP help file to plain text (CR LF line ends, the help\n"
    "file's own bytes unless --encoding utf-8 is given), or to one HTML page or\n"
    "Markdown document with its contents and links, or an EPUB e-book (--format).\n"
    "HELPFILE - reads standard input; OUTFILE - writes standard output.\n"
    "\n"
    "Settings by name, before the two paths:\n";
// Here the options, as the command line's table gives them.
const char help_bottom[] =
    "  --                end of the options (for a path that begins with -)\n"
    "A number may follow as --width=N, --width N or -wN; flags bundle (-xc).\n"
    "\n"
    "Output options (--format, --encoding, --codepage, --lf, --pictures,\n"
    "--no-marker, --no-recovery, --force) go with either form. Settings by\n"
    "position, after the two paths (not together with named ones):\n"
    "MODE (0 convert with orphan sections, 1 list, 2 batch, other: convert the\n"
    "range), FIRST, END, WIDTH, MARGIN, BLANKS, XREF (1: on), CHILD (1: on).\n"
    "Each must read as a number (-1 is all); options go before the paths.\n"
    "\n"
    "Exit status: 0 done, 1 help file unreadable, 2 output file unusable or\n"
    "itself a help file, 3 some files of --out-dir failed (the others were\n"
    "converted), 64 wrong usage, margin too wide or an --out-dir output that\n"
    "would overwrite an input, 70 internal failure, 71 out of memory, 74 writing\n"
    "failed; in batch mode the next heading (modulo 256; the full number is\n"
    "printed).\n"
    "See ipftext(1).\n";

// Hands the status back so that a caller can report and leave in one statement, return fail(...).
// The message passes through for_terminal since it may quote a path or a file's own text.
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "ipftext: %s\n", ipf::for_terminal(message).c_str());
    return status;
}

// A command line that names too little: the message, then the usage.
int usage_failure(int status, const std::string& message) {
    // The reason comes first, then the usage. The status is the caller's, as main uses 1 for no
    // paths at all and 2 for a missing output.
    fail(status, message);
    std::fputs(usage, stderr);
    std::fputs("Try 'ipftext --help' for more.\n", stderr);
    return status;
}

// Unlike fail it gives no status: a warning leaves the outcome of the run as it is.
void warn(const std::string& message) {
    std::fprintf(stderr, "ipftext: warning: %s\n", ipf::for_terminal(message).c_str());
}

// Writes text to standard output; a failed write is status 74, quietly
// when the reader of a pipe has gone, as a filter's is.
// The help's lines of code pages, as wide as its other lines.
std::string code_page_help() {
    // Each line starts with 20 spaces, the column where the text of an option begins.
    const std::string indent(20, ' ');
    std::string lines = indent, word;
    std::istringstream words("are written in, which is the one the file names unless they read as another "
                             "script; header: the one the file names, else 850): " +
                             ipf::code_page_list("-", ", "));
    // Here at is the width of the current line in bytes. Reading by words drops the original
    // spacing, so a line can break at any space, those between the listed code pages included.
    for (size_t at = indent.size(); words >> word;) {
        // A word needs its own length and one space: at width 75 a word of 4 ends at 80 and fits,
        // one of 5 would reach 81 and starts a new line. The first word of a line is placed
        // without this test, so an overlong word cannot cause an endless run of empty lines.
        if (at > indent.size() && at + 1 + word.size() > 80) {
            lines += "\n" + indent;
            at = indent.size();
        } else if (at > indent.size()) {
            lines += ' ';
            ++at;
        }
        lines += word;
        at += word.size();
    }
    return lines + "\n";
}

// The flush is part of the test because buffered text may fail only when it is really written out.
// EPIPE gives 74 without a message, any other error 74 with one.
int print(const char* text) {
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0)
        return errno == EPIPE ? 74 : fail(74, "cannot write to standard output");
    return 0;
}

}  // namespace

// Requests that need no single help file are settled first; what remains reads one input, converts
// it and turns the result into an exit status.
int main(int argc, char** argv) {
    namespace sys = ipf::platform;
    sys::start_program();
    const std::vector<std::string> args = sys::arguments(argc, argv);
    // The program's own name is the first entry, so fewer than two means that nothing was asked.
    if (args.size() < 2) return usage_failure(1, "no help file and no output file given");
    // These pointers lead into the strings of args, which must stay alive and unchanged while they
    // are used.
    std::vector<const char*> argp;
    for (const auto& a : args) argp.push_back(a.c_str());
    const ipf::CommandLine cl = ipf::parse_command_line(static_cast<int>(argp.size()), argp.data());
    switch (cl.action) {
        case ipf::CommandLine::Action::help:
            // The parentheses make the generated options a std::string first; two character arrays
            // cannot be added to each other.
            return print((usage + (help_top + ipf::options_help(code_page_help())) + help_bottom).c_str());
        case ipf::CommandLine::Action::version:
            return print("ipftext " IPFTEXT_VERSION " (MIT License)\n");
        case ipf::CommandLine::Action::usage_error:
            return fail(64, cl.error + " (try 'ipftext --help')");
        case ipf::CommandLine::Action::convert:
            break;
    }
    const ipf::Options& o = cl.options;
    // This branch and the next take their inputs from the options, so both come before the check
    // for a help file and an output path.
    if (o.list_archives) return ipf::list_archives(o.inputs, stdout, stderr);
    if (o.archive()) return ipf::run_archive(o, stderr);
    if (cl.paths == 0) return usage_failure(1, "no help file and no output file given");
    const bool from_stdin = o.help_path == "-", to_stdout = o.output_path == "-";
    const bool batch = o.settings.mode == ipf::Mode::batch;
    // Batch mode's number goes to standard output, which must then not
    // carry the text as well.
    if (cl.paths == 2 && to_stdout && batch)
        return fail(64, "batch mode (MODE 2) needs an output file: its next-heading number goes to standard output");
    sys::report_broken_pipes();

    // May hold a mapping of the file, which is undone when bytes goes, so it has to live until
    // convert_into has returned.
    sys::FileBytes bytes;
    sys::FileId help_id;
    std::string why;
    const std::string help_name = from_stdin ? "standard input" : "help file '" + o.help_path + "'";
    // A help file inside an archive is named ARCHIVE//NAME: where no file
    // has that name, an archive that begins it is read.
    bool in_archive = false;
    // An existing path with a doubled slash, such as docs//a.inf, is not missing and is read as an
    // ordinary file.
    if (!from_stdin && o.help_path.find("//") != std::string::npos &&
        sys::kind_of(o.help_path, true) == sys::PathKind::missing) {
        // A failure with in_archive set is reported with the archive's reason. With it unset,
        // control goes on to the ordinary read below, which gives its own reason.
        if (!ipf::read_help_file_in_archive(o.help_path, bytes, help_id, why, in_archive) && in_archive)
            return fail(1, "cannot read " + help_name + ": " + why);
    }
    if (!in_archive && !(from_stdin ? sys::read_standard_input(bytes, help_id, why)
                                    : sys::read_help_file(o.help_path, bytes, help_id, why)))
        return fail(1, "cannot read " + help_name + ": " + why);
    // Checked only after the read, so an unreadable help file gives 1 even when the output is not
    // named either; 2 means the input could be read.
    if (cl.paths < 2) return usage_failure(2, "no output file given: name one, or - for standard output");
    const ipf::Conversion c = ipf::convert_into(o, bytes, help_id, help_name, o.output_path);
    // Warnings are shown whether the conversion succeeded or not, and before its error.
    for (const std::string& w : c.warnings) warn(w);
    // An empty error text passes the status on without a message.
    if (c.status != 0) return c.error.empty() ? c.status : fail(c.status, c.error);
    if (batch) {
        // An exit status keeps only 8 bits: the full number goes to stdout.
        if (std::printf("%u\n", c.next) < 0 || std::fflush(stdout) != 0)
            return fail(74, "cannot write the next heading to standard output");
        // A next heading of 300 is printed in full but leaves as status 44, and 256 leaves as 0.
        return static_cast<int>(c.next);
    }
    return 0;
}
