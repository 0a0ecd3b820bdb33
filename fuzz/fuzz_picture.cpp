// Reads arbitrary bytes as one picture, and stops the process when a
// picture that reads is not what its PNG holds: every PNG that comes out is
// inflated again and its filters undone, and its rows must be the decoded
// rows, its palette the picture's. What reading may allocate is bounded by
// the largest picture that is read at all, whatever the bytes claim.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "helpfile/picture.h"
#include "markup/png.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "picture fuzz: %s\n", what);
    std::abort();
}

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | static_cast<uint8_t>(s[at + 3]);
}

uint8_t paeth(int left, int up, int up_left) {
    const int e = left + up - up_left, a = std::abs(e - left), b = std::abs(e - up), c = std::abs(e - up_left);
    return static_cast<uint8_t>(a <= b && a <= c ? left : b <= c ? up : up_left);
}

// The rows and palette that a PNG of ours holds, read back.
void check_png(const ipf::Picture& p, const std::string& png) {
    std::string idat, palette;
    size_t at = 8;
    bool ended = false;
    while (at + 12 <= png.size()) {
        const uint32_t n = be32(png, at);
        if (at + 12 + uint64_t{n} > png.size()) fail("a chunk past the end");
        const std::string type = png.substr(at + 4, 4);
        if (be32(png, at + 8 + n) != ipf::crc32_of(png.data() + at + 4, n + 4u)) fail("a chunk's CRC");
        if (type == "PLTE") palette = png.substr(at + 8, n);
        if (type == "IDAT") idat += png.substr(at + 8, n);
        at += 12 + n;
        if (type == "IEND") {
            ended = true;
            break;
        }
    }
    if (!ended || at != png.size()) fail("no IEND at the end");
    if (palette != std::string(p.palette.begin(), p.palette.end())) fail("the palette");
    const size_t row = p.row_bytes(), pixel = p.bits == 24 ? 3 : 1;
    std::vector<uint8_t> raw((row + 1) * p.height);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) return;
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(inflater, idat.data(), idat.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(inflater);
    if (r != LIBDEFLATE_SUCCESS || got != raw.size()) fail("the image data do not inflate to the rows");
    std::vector<uint8_t> above(row, 0), line(row);
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t filter = raw[(row + 1) * y];
        const uint8_t* in = raw.data() + (row + 1) * y + 1;
        for (size_t x = 0; x < row; ++x) {
            const int left = x >= pixel ? line[x - pixel] : 0, up = above[x], up_left = x >= pixel ? above[x - pixel] : 0;
            const int predicted = filter == 0 ? 0 : filter == 1 ? left : filter == 2 ? up : filter == 4 ? paeth(left, up, up_left) : -1;
            if (predicted < 0) fail("a filter this writer never uses");
            line[x] = static_cast<uint8_t>(in[x] + predicted);
        }
        if (std::memcmp(line.data(), p.rows.data() + row * y, row) != 0) fail("a row differs");
        above = line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ipf::ByteView file(data, size);
    ipf::Picture p;
    const std::string why = ipf::read_picture(file, 0, p);
    // Nothing read holds more than the largest picture: the pixels' own
    // buffer grows with what the blocks give, up to what the picture holds.
    if (p.blocks_output.size() > ipf::most_picture_bytes || p.rows.size() > ipf::most_picture_bytes)
        fail("more memory than the largest picture");
    if (!why.empty()) return 0;
    if (p.rows.size() != p.row_bytes() * p.height) fail("rows of another size than the picture's");
    static ipf::PngWriter writer;
    std::string png;
    writer.write(p, png);
    check_png(p, png);
    return 0;
}
