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

namespace {

// Whether s is valid UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t v = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            v = v << 6 | (d & 0x3F);
        }
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string marker_name(const std::string& output_path, std::string_view separators) {
    // Four bytes go, but never more than the name after the last
    // separator, and never part of a character of a UTF-8 path.
    const size_t name_at = output_path.find_last_of(separators) + 1;  // npos + 1 is 0
    size_t keep = output_path.size() - name_at >= 4 ? output_path.size() - 4 : name_at;
    if (valid_utf8(output_path))
        while (keep > name_at && (static_cast<unsigned char>(output_path[keep]) & 0xC0) == 0x80) --keep;
    return output_path.substr(0, keep) + ".&&&";
}

}  // namespace ipf
