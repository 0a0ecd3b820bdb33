// UTF-8, as every writer of decoded text writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ipf {

// The length of the well-formed UTF-8 character of two to four bytes that
// begins at s[k]: no overlong form, no surrogate, nothing past U+10FFFF;
// 0 for anything else (ASCII among it).
inline size_t utf8_length(std::string_view s, size_t k) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(k);
    const size_t n = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (n == 0 || k + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((at(k + i) & 0xC0) != 0x80) return 0;
    const unsigned char second = at(k + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return n;
}

// The UTF-8 of a character of the Basic Multilingual Plane (what a code
// page decodes to) into out, which has room for three bytes; returns its
// length.
inline unsigned encode_utf8(uint16_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

}  // namespace ipf
