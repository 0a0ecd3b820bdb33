#include "markup/png.h"

#include <array>
#include <cstdint>

namespace ipf {

namespace {

constexpr std::array<uint32_t, 256> crc_table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

uint32_t crc32(const char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = crc_table[(c ^ static_cast<uint8_t>(p[i])) & 0xFF] ^ (c >> 8);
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

// The zlib stream of bytes in stored deflate blocks.
std::string stored_zlib(const std::string& raw) {
    std::string z = "\x78\x01";
    constexpr size_t most = 65535;
    size_t at = 0;
    do {
        const size_t n = raw.size() - at < most ? raw.size() - at : most;
        const bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32, summed in runs short enough not to overflow.
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < raw.size();) {
        const size_t stop = i + 5552 < raw.size() ? i + 5552 : raw.size();
        for (; i < stop; ++i) {
            a += static_cast<uint8_t>(raw[i]);
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    put32(z, b << 16 | a);
    return z;
}

}  // namespace

std::string png_of(const Picture& p) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, p.width);
    put32(header, p.height);
    header += static_cast<char>(p.bits == 24 ? 8 : p.bits);  // bit depth
    header += static_cast<char>(p.bits == 24 ? 2 : 3);       // true colour, or a palette
    header.append(3, '\0');                                 // deflate, adaptive filters, no interlace
    chunk(png, "IHDR", header);
    if (p.bits <= 8) chunk(png, "PLTE", std::string(p.palette.begin(), p.palette.end()));
    // Every row with filter 0, none.
    const size_t row = p.row_bytes();
    std::string raw;
    raw.reserve((row + 1) * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(p.rows.data()) + row * y, row);
    }
    chunk(png, "IDAT", stored_zlib(raw));
    chunk(png, "IEND", {});
    return png;
}

std::string png_data_uri(const std::string& png) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string uri = "data:image/png;base64,";
    uri.reserve(uri.size() + (png.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= png.size(); i += 3) {
        const uint32_t v = uint32_t{static_cast<uint8_t>(png[i])} << 16 | uint32_t{static_cast<uint8_t>(png[i + 1])} << 8 |
                           static_cast<uint8_t>(png[i + 2]);
        uri += digits[v >> 18];
        uri += digits[v >> 12 & 63];
        uri += digits[v >> 6 & 63];
        uri += digits[v & 63];
    }
    if (i < png.size()) {
        const bool two = i + 1 < png.size();
        const uint32_t v = uint32_t{static_cast<uint8_t>(png[i])} << 16 |
                           (two ? uint32_t{static_cast<uint8_t>(png[i + 1])} << 8 : 0);
        uri += digits[v >> 18];
        uri += digits[v >> 12 & 63];
        uri += two ? digits[v >> 6 & 63] : '=';
        uri += '=';
    }
    return uri;
}

}  // namespace ipf
