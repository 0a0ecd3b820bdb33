// The command line: two paths, then up to eight numbers by position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ipf {

struct Options {
    std::string help_path;    // argument 1
    std::string output_path;  // argument 2
    uint32_t pfunc = 0;       // 3: 1 listing, 2 batch, anything else conversion
    std::optional<uint32_t> starthd;  // 4: first heading, 0-based (default 0)
    std::optional<uint32_t> endhd;    // 5: end of the range, exclusive (default all)
    uint32_t setlen = 80;     // 6: line width
    uint32_t mgin = 0;        // 7: margin width in spaces
    uint32_t headblank = 1;   // 8: blank-line policy
    uint32_t xref = 0;        // 9: inline expansion when 1
    uint32_t dochild = 0;     // 10: child continuation when 1
};

// A signed decimal number: leading white space, an optional sign, then the
// digits up to the first non-digit. No digits gives 0; values beyond the
// signed 32-bit range give its nearest bound. The result is kept as its
// 32-bit two's-complement pattern, so -1 becomes 4294967295.
uint32_t parse_number(const char* s);

// Takes the arguments after the program's own name; those past the tenth
// change nothing. The paths are left empty when absent.
Options parse_options(int argc, const char* const* argv);

}  // namespace ipf
