// UTF-8, as every writer of decoded text writes it.
#pragma once

#include <cstdint>

namespace ipf {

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
