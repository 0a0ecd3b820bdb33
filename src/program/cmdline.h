// The command line: two paths, then up to eight numbers by position.
#pragma once

#include <cstdint>
#include <string>

#include <ipftext.h>

namespace ipf {

// Arguments 3 to 10 are, in order, pfunc, starthd, endhd, setlen, mgin,
// headblank, xref and dochild.
struct Options {
    std::string help_path;    // argument 1
    std::string output_path;  // argument 2
    Settings settings;
};

// A signed decimal number: leading white space, an optional sign, then the
// digits up to the first non-digit. No digits gives 0; values beyond the
// signed 32-bit range give its nearest bound. The result is kept as its
// 32-bit two's-complement pattern, so -1 becomes 4294967295.
uint32_t parse_number(const char* s);

// Takes the arguments after the program's own name; those past the tenth
// change nothing. The paths are left empty when absent.
Options parse_options(int argc, const char* const* argv);

// The marker file's name: the output path less its last four bytes, then
// ".&&&". A path of fewer than four bytes gives ".&&&".
std::string marker_name(const std::string& output_path);

}  // namespace ipf
