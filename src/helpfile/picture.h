// The pictures of a help file: a bitmap with its palette, stored in blocks
// that are each kept as they are, run-length coded or LZW coded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helpfile/bytes.h"

namespace ipf {

struct Picture {
    uint32_t width = 0, height = 0;
    uint32_t bits = 0;             // per pixel: 1, 4, 8 or 24
    std::vector<uint8_t> palette;  // red, green, blue for each of 2^bits entries, when bits is at most 8
    // The rows from the top down, each of (width * bits + 7) / 8 bytes:
    // palette indexes, the first pixel in the high bits, or red, green and
    // blue for 24 bits.
    std::vector<uint8_t> rows;
    size_t row_bytes() const { return (size_t{width} * bits + 7) / 8; }
    // The rows as the blocks give them, bottom-up and padded: kept from one
    // picture to the next, as rows and palette are, so that a page of many
    // pictures allocates their memory once.
    std::vector<uint8_t> blocks_output;
};

// The largest picture read, in bytes of its rows: larger ones are refused
// before anything is allocated for them.
inline constexpr uint64_t most_picture_bytes = uint64_t{64} << 20;

// What the picture at file offset `at` holds by its header: the bytes of
// its rows, at most most_picture_bytes; 0 for no picture. What showing it
// costs, without reading it.
uint64_t picture_bytes(ByteView file, uint64_t at);

// Reads the picture at file offset `at`: a bitmap, or the first bitmap of
// an array. Returns an empty string and sets picture, or says why the
// bytes are no picture that can be shown ("cut short", "a bad LZW code",
// ...).
std::string read_picture(ByteView file, uint64_t at, Picture& picture);

}  // namespace ipf
