// ipftext: converts an OS/2 INF/HLP help file to plain text.
#include <cstdio>
#include <cstring>
#include <string>

#include <ipftext.h>

#include "program/cmdline.h"
#include "program/platform.h"

namespace {

const char usage[] =
    "usage: ipftext HELPFILE OUTFILE [MODE [FIRST [END [WIDTH [MARGIN [BLANKS [XREF [CHILD]]]]]]]]\n";

const char help_text[] =
    "Converts an OS/2 INF/HLP help file to plain text (CR LF line ends).\n"
    "\n"
    "  HELPFILE  the help file to read\n"
    "  OUTFILE   the text file to write (created or emptied)\n"
    "  MODE      0 convert (default), 1 list the headings, 2 batch: convert\n"
    "            and print the next heading still to write\n"
    "  FIRST     first heading of the range, counted from 0 (default 0)\n"
    "  END       end of the range, exclusive (default: all headings)\n"
    "  WIDTH     line width (default 80)\n"
    "  MARGIN    spaces in front of every line (default 0, at most 1000000)\n"
    "  BLANKS    blank lines: 0 none, 1 after headings and texts (default),\n"
    "            2 keep single blank lines of the text\n"
    "  XREF      1: write the text of a linked heading in place\n"
    "  CHILD     1: go on past END through the headings nested under it\n"
    "\n"
    "Exit status: 0 done, 1 help file unreadable, 2 output file unusable,\n"
    "64 margin too wide, 71 out of memory, 74 output write failed;\n"
    "in mode 2 the next heading.\n"
    "See ipftext(1).\n";

std::string margin_message(uint32_t mgin) {
    return "margin " + std::to_string(mgin) + " is wider than " + std::to_string(ipf::max_margin);
}

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "ipftext: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        std::fputs(help_text, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("ipftext " IPFTEXT_VERSION);
        return 0;
    }
    if (argc < 2) {
        std::fputs(usage, stderr);
        std::fputs("Try 'ipftext --help' for more.\n", stderr);
        return 1;
    }
    const ipf::Options o = ipf::parse_options(argc, argv);
    namespace sys = ipf::platform;
    const bool from_stdin = o.help_path == "-", to_stdout = o.output_path == "-";
    const uint32_t pfunc = o.settings.pfunc;
    // Batch mode's number goes to standard output, which must then not
    // carry the text as well.
    if (argc >= 3 && to_stdout && pfunc == 2)
        return fail(64, "batch mode (MODE 2) needs an output file: its next-heading number goes to standard output");
    sys::report_broken_pipes();

    sys::FileBytes bytes;
    sys::FileId help_id;
    std::string why;
    const std::string help_name = from_stdin ? "standard input" : "help file '" + o.help_path + "'";
    if (!(from_stdin ? sys::read_standard_input(bytes, help_id, why)
                     : sys::read_help_file(o.help_path, bytes, help_id, why)))
        return fail(1, "cannot read " + help_name + ": " + why);
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string out_name = to_stdout ? "standard output" : "'" + o.output_path + "'";
    const std::string cannot = "cannot write " + (to_stdout ? out_name : "output file " + out_name) + ": ";
    sys::OutputFile output;
    if ((to_stdout ? output.open_standard_output(help_id, why) : output.open(o.output_path, help_id, why)) !=
        sys::OutputFile::Opened::ok)
        return fail(2, cannot + why);
    // Settings that end the run do so before the output loses anything.
    if (ipf::check(o.settings) == ipf::Status::margin_too_wide) return fail(64, margin_message(o.settings.mgin));
    // A marker left by an earlier run would certify what this run writes
    // before it is complete: it goes before the output is emptied, and a
    // conversion that succeeds makes it again as its last act.
    const std::string marker = ipf::marker_name(o.output_path);
    if (output.regular() && !sys::remove_marker(marker, output.id(), help_id, why))
        return fail(2, "cannot remove the marker '" + marker + "' of an earlier run: " + why);
    if (!output.empty(why)) return fail(2, cannot + why);

    const ipf::Result r = ipf::convert(bytes.data.get(), bytes.size, o.settings, output);
    switch (r.status) {
        case ipf::Status::ok:
            break;
        case ipf::Status::margin_too_wide:
            return fail(64, margin_message(o.settings.mgin));
        case ipf::Status::sink_failed:
            return fail(74, "writing " + out_name + " failed: " + output.error());
        case ipf::Status::out_of_memory:
            return fail(71, "out of memory converting " + help_name);
    }
    if (!output.close(why)) return fail(74, "writing " + out_name + " failed: " + why);

    if (pfunc == 2) {
        // An exit status keeps only 8 bits: the full number goes to stdout.
        if (std::printf("%u\n", r.next) < 0 || std::fflush(stdout) != 0)
            return fail(74, "cannot write the next heading to standard output");
        return static_cast<int>(r.next);
    }
    // A marker certifies a regular file; a device or a pipe has no end to mark.
    if (pfunc != 1 && output.regular()) sys::make_marker(marker, output.id(), help_id);
    return 0;
}
