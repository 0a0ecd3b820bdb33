#include "markup/png.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace ipf {

namespace {

// The CRC-32 of PNG chunks, four bytes a step: table k gives the CRC of a
// byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> crc_tables = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < 4; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    return t;
}();

uint32_t crc32(const char* text, size_t n) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t c = 0xFFFFFFFFu;
    for (; n >= 4; n -= 4, p += 4) {
        c ^= uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        c = crc_tables[3][c & 0xFF] ^ crc_tables[2][c >> 8 & 0xFF] ^ crc_tables[1][c >> 16 & 0xFF] ^
            crc_tables[0][c >> 24];
    }
    for (; n > 0; --n) c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    const size_t at = png.size();
    png += type;
    png += data;
    put32(png, crc32(png.data() + at, png.size() - at));
}

}  // namespace

void png_of(const Picture& p, std::string& png) {
    const size_t row = p.row_bytes();
    // The image data: every row after its filter byte, 0 (none), in stored
    // deflate blocks of at most 65535 bytes, in a zlib stream.
    const uint64_t raw = uint64_t{row + 1} * p.height;
    constexpr size_t most_block = 65535;
    const uint64_t blocks = raw == 0 ? 1 : (raw + most_block - 1) / most_block;
    const uint64_t idat = 2 + 5 * blocks + raw + 4;
    png.assign("\x89PNG\r\n\x1a\n");
    png.reserve(static_cast<size_t>(8 + 25 + (12 + p.palette.size()) + 12 + idat + 12));
    std::string header;
    put32(header, p.width);
    put32(header, p.height);
    header += static_cast<char>(p.bits == 24 ? 8 : p.bits);  // bit depth
    header += static_cast<char>(p.bits == 24 ? 2 : 3);       // true colour, or a palette
    header.append(3, '\0');                                 // deflate, adaptive filters, no interlace
    chunk(png, "IHDR", header);
    if (p.bits <= 8) chunk(png, "PLTE", std::string(p.palette.begin(), p.palette.end()));

    put32(png, static_cast<uint32_t>(idat));
    const size_t chunk_at = png.size();
    png += "IDAT\x78\x01";
    uint32_t a = 1, b = 0;  // Adler-32 of the raw bytes
    uint64_t left = raw;    // raw bytes still to write
    size_t in_block = 0;    // room left in the block being written
    auto take = [&](const char* bytes, size_t n) {
        while (n > 0) {
            if (in_block == 0) {
                const size_t size = left < most_block ? static_cast<size_t>(left) : most_block;
                png += static_cast<char>(size == left ? 1 : 0);
                png += static_cast<char>(size & 0xFF);
                png += static_cast<char>(size >> 8);
                png += static_cast<char>(~size & 0xFF);
                png += static_cast<char>((~size >> 8) & 0xFF);
                in_block = size;
            }
            const size_t part = n < in_block ? n : in_block;
            png.append(bytes, part);
            // Sums of at most 5552 bytes stay within 32 bits.
            for (size_t i = 0; i < part;) {
                const size_t stop = i + 5552 < part ? i + 5552 : part;
                for (; i < stop; ++i) {
                    a += static_cast<uint8_t>(bytes[i]);
                    b += a;
                }
                a %= 65521;
                b %= 65521;
            }
            bytes += part;
            n -= part;
            in_block -= part;
            left -= part;
        }
    };
    // An empty picture has no rows, and one empty final block.
    if (raw == 0) png.append("\x01\x00\x00\xff\xff", 5);
    const char filter_none = '\0';
    for (uint32_t y = 0; y < p.height; ++y) {
        take(&filter_none, 1);
        take(reinterpret_cast<const char*>(p.rows.data()) + row * y, row);
    }
    put32(png, b << 16 | a);
    put32(png, crc32(png.data() + chunk_at, png.size() - chunk_at));
    chunk(png, "IEND", {});
}

void png_data_uri(const std::string& png, std::string& uri) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr std::string_view prefix = "data:image/png;base64,";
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
    if (i < png.size()) {
        const bool two = i + 1 < png.size();
        const uint32_t v = uint32_t{from[i]} << 16 | (two ? uint32_t{from[i + 1]} << 8 : 0);
        to[0] = digits[v >> 18];
        to[1] = digits[v >> 12 & 63];
        if (two) to[2] = digits[v >> 6 & 63];
    }
}

}  // namespace ipf
