/*
 * Builds a complete PNG in a string from a picture's rows, and turns such bytes into a base64
 * data: URI. The writer first filters every row into its own buffer, then appends the chunks in
 * file order, compressing that buffer straight into the output string. Each chunk is opened with
 * blank room for its length and type, filled by appending, and closed once its size is known, so
 * one must be closed before the next is opened.
 */
#include "markup/png.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include <libdeflate.h>

namespace ipf {

namespace {

// Most significant byte first, as PNG stores its numbers: 0x01020304 appends 01 02 03 04.
void put32(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

// A chunk of this type, whose data are the bytes from `at` of png, where
// the caller put them after room for the length and the type.
void end_chunk(std::string& png, size_t at, const char* type) {
    // Everything after the 8 reserved bytes counts as data, so nothing may be appended between a
    // chunk's last data byte and this call.
    const size_t data = png.size() - at - 8;
    for (int k = 0; k < 4; ++k) png[at + k] = static_cast<char>(data >> (24 - 8 * k));
    png.replace(at + 4, 4, type, 4);
    // The CRC covers the type and the data but not the length, so the type must already be in
    // place.
    put32(png, crc32_of(png.data() + at + 4, data + 4));
}

// Returns an offset and not a pointer, because appending the data can move the string's storage.
size_t begin_chunk(std::string& png) {
    const size_t at = png.size();
    png.append(8, '\0');
    return at;
}

// Ties go to left, then up, then up_left, the order a decoder also uses. For 10, 20 and 15, p is
// 15 and the distances are 5, 5 and 0, so up_left is chosen. The sums need int, since p runs from
// -255 to 510.
uint8_t paeth(uint8_t left, uint8_t up, uint8_t up_left) {
    const int p = int{left} + up - up_left;
    const int to_left = p > left ? p - left : left - p;
    const int to_up = p > up ? p - up : up - p;
    const int to_up_left = p > up_left ? p - up_left : up_left - p;
    if (to_left <= to_up && to_left <= to_up_left) return left;
    return to_up <= to_up_left ? up : up_left;
}

}  // namespace

uint32_t crc32_of(const void* bytes, size_t size) {
    return static_cast<uint32_t>(libdeflate_crc32(0, bytes, size));
}

PngWriter::PngWriter(int level, PngFilter palette_filter, PngFilter colour_filter)
    : compressor_(libdeflate_alloc_compressor(level)), palette_filter_(palette_filter), colour_filter_(colour_filter) {
    if (!compressor_) throw std::bad_alloc();
}

PngWriter::~PngWriter() { libdeflate_free_compressor(compressor_); }

void PngWriter::write(const Picture& p, std::string& png) {
    const size_t row = p.row_bytes();
    const PngFilter filter = p.bits == 24 ? colour_filter_ : palette_filter_;
    // The byte that each byte is predicted from, to its left: the same
    // colour of the pixel before, or the byte before for palette indexes.
    const size_t before = p.bits == 24 ? 3 : 1;
    filtered_.resize((row + 1) * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* from = p.rows.data() + row * y;
        // Prediction uses the unfiltered row above; the first row has none, and zeros stand in for
        // it.
        const uint8_t* above = y > 0 ? from - row : nullptr;
        uint8_t* to = filtered_.data() + (row + 1) * y;
        to[0] = static_cast<uint8_t>(filter);
        ++to;
        switch (filter) {
            case PngFilter::none:
                std::memcpy(to, from, row);
                break;
            case PngFilter::sub:
                // Differences wrap modulo 256: 3 after 250 is stored as 9, and a decoder's 9 + 250
                // wraps back to 3.
                for (size_t x = 0; x < row; ++x) to[x] = static_cast<uint8_t>(from[x] - (x >= before ? from[x - before] : 0));
                break;
            case PngFilter::up:
                for (size_t x = 0; x < row; ++x) to[x] = static_cast<uint8_t>(from[x] - (above ? above[x] : 0));
                break;
            case PngFilter::paeth:
                for (size_t x = 0; x < row; ++x) {
                    const uint8_t left = x >= before ? from[x - before] : 0;
                    const uint8_t up = above ? above[x] : 0;
                    const uint8_t up_left = above && x >= before ? above[x - before] : 0;
                    to[x] = static_cast<uint8_t>(from[x] - paeth(left, up, up_left));
                }
                break;
        }
    }

    png.assign("\x89PNG\r\n\x1a\n");
    size_t at = begin_chunk(png);
    put32(png, p.width);
    put32(png, p.height);
    png += static_cast<char>(p.bits == 24 ? 8 : p.bits);  // bit depth
    png += static_cast<char>(p.bits == 24 ? 2 : 3);       // true colour, or a palette
    png.append(3, '\0');                                 // deflate, adaptive filters, no interlace
    end_chunk(png, at, "IHDR");
    if (p.bits <= 8) {
        at = begin_chunk(png);
        png.append(p.palette.begin(), p.palette.end());
        end_chunk(png, at, "PLTE");
    }
    at = begin_chunk(png);
    const size_t bound = libdeflate_zlib_compress_bound(compressor_, filtered_.size());
    const size_t data = png.size();
    // Grown before data() is taken, as resizing may move the bytes.
    png.resize(data + bound);
    const size_t written = libdeflate_zlib_compress(compressor_, filtered_.data(), filtered_.size(), png.data() + data, bound);
    // Cut to the real size before the chunk is closed, which reads its length from the string's
    // end.
    png.resize(data + written);
    end_chunk(png, at, "IDAT");
    at = begin_chunk(png);
    end_chunk(png, at, "IEND");
}

void png_data_uri(const std::string& png, std::string& uri) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr std::string_view prefix = "data:image/png;base64,";
    // Four characters for every three bytes, rounded up; filling with '=' leaves the padding
    // already in place.
    uri.assign(prefix.size() + (png.size() + 2) / 3 * 4, '=');
    std::copy(prefix.begin(), prefix.end(), uri.begin());
    char* to = uri.data() + prefix.size();
    const uint8_t* from = reinterpret_cast<const uint8_t*>(png.data());
    size_t i = 0;
    for (; i + 3 <= png.size(); i += 3, to += 4) {
        const uint32_t v = uint32_t{from[i]} << 16 | uint32_t{from[i + 1]} << 8 | from[i + 2];
        to[0] = digits[v >> 18];
        to[1] = digits[v >> 12 & 63];
        to[2] = digits[v >> 6 & 63];
        to[3] = digits[v & 63];
    }
    // One or two bytes remain: a single 0x4D becomes "TQ==", its last two characters left from the
    // fill.
    if (i < png.size()) {
        const bool two = i + 1 < png.size();
        const uint32_t v = uint32_t{from[i]} << 16 | (two ? uint32_t{from[i + 1]} << 8 : 0);
        to[0] = digits[v >> 18];
        to[1] = digits[v >> 12 & 63];
        if (two) to[2] = digits[v >> 6 & 63];
    }
}

}  // namespace ipf
