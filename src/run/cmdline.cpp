/*
 * Turns the argument vector into an Options value by position: parse_options overwrites a default
 * where an argument is present, and parse_number reads the numeric ones without reporting an
 * error.
 */
#include "run/cmdline.h"

namespace ipf {

uint32_t parse_number(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // Accumulate with a ceiling just past the 32-bit range, so that long
    // runs of digits cannot overflow.
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        // One past the positive limit leaves room for the negative one: 99999999999 ends as
        // 2147483647, and -99999999999 as -2147483648.
        if (v > 2147483648) v = 2147483648;
    }
    if (negative) v = -v;
    if (v > 2147483647) v = 2147483647;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

Options parse_options(int argc, const char* const* argv) {
    Options o;
    // An empty argument counts as present: for setlen it gives 0, not 80.
    auto arg = [&](int n) -> const char* { return argc > n ? argv[n] : nullptr; };
    if (arg(1)) o.help_path = arg(1);
    if (arg(2)) o.output_path = arg(2);
    if (arg(3)) o.pfunc = parse_number(arg(3));
    if (arg(4)) o.starthd = parse_number(arg(4));
    if (arg(5)) o.endhd = parse_number(arg(5));
    if (arg(6)) o.setlen = parse_number(arg(6));
    if (arg(7)) o.mgin = parse_number(arg(7));
    if (arg(8)) o.headblank = parse_number(arg(8));
    if (arg(9)) o.xref = parse_number(arg(9));
    if (arg(10)) o.dochild = parse_number(arg(10));
    return o;
}

}  // namespace ipf
