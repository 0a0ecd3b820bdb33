#include "program/cmdline.h"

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
        if (v > 2147483648) v = 2147483648;
    }
    if (negative) v = -v;
    if (v > 2147483647) v = 2147483647;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

Options parse_options(int argc, const char* const* argv) {
    Options o;
    auto arg = [&](int n) -> const char* { return argc > n ? argv[n] : nullptr; };
    if (arg(1)) o.help_path = arg(1);
    if (arg(2)) o.output_path = arg(2);
    Settings& s = o.settings;
    uint32_t* by_position[] = {&s.pfunc, &s.starthd, &s.endhd, &s.setlen, &s.mgin, &s.headblank, &s.xref, &s.dochild};
    for (int n = 3; n <= 10; ++n)
        if (arg(n)) *by_position[n - 3] = parse_number(arg(n));
    return o;
}

std::string marker_name(const std::string& output_path) {
    size_t keep = output_path.size() >= 4 ? output_path.size() - 4 : 0;
    return output_path.substr(0, keep) + ".&&&";
}

}  // namespace ipf
