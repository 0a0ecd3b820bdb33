// Pictures as PNG files, and as data: URIs that a page holds them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helpfile/picture.h"

struct libdeflate_compressor;

namespace ipf {

// The level of deflate that pages use. Measured on the 1,080 distinct
// pictures of the corpus (98.7 MB of rows; bench/pictures.cpp prints the
// figures): level 3 makes 6.5 MB of PNG in 0.36 s of one thread; level 1
// is larger and no faster, level 6 is 6 % smaller and takes 60 % longer,
// level 9 10 % smaller and eight times as long.
inline constexpr int png_deflate_level = 3;

// How a row is predicted before it is deflated: PNG's filter types.
enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

// Writes pictures as PNG files: the palette as the PNG's (1, 4 and 8 bits
// per pixel), or true colour (24 bits), the rows deflated by libdeflate,
// whose output is the same in every build. Keeps its compressor and
// buffers from one picture to the next; one writer for each thread.
class PngWriter {
public:
    // Palette pictures compress best as they are, true colour after the
    // Paeth filter, which predicts each byte from its neighbours to the
    // left and above (bench/pictures.cpp measures the others).
    explicit PngWriter(int level = png_deflate_level, PngFilter palette_filter = PngFilter::none,
                       PngFilter colour_filter = PngFilter::paeth);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    // The picture as a PNG file. May throw std::bad_alloc.
    void write(const Picture& picture, std::string& png);
    // Gives back the memory that a large picture took.
    void release() { filtered_ = {}; }

private:
    libdeflate_compressor* compressor_;
    PngFilter palette_filter_, colour_filter_;
    std::vector<uint8_t> filtered_;  // each row after its filter byte
};

// The CRC-32 of PNG chunks and zip entries.
uint32_t crc32_of(const void* bytes, size_t size);

// "data:image/png;base64," and the bytes in base64.
void png_data_uri(const std::string& png, std::string& uri);

}  // namespace ipf
