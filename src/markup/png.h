// Pictures as PNG files, and as data: URIs that a page holds them in.
#pragma once

#include <string>

#include "helpfile/picture.h"

namespace ipf {

// The picture as a PNG file: its palette as the PNG's (1, 4 and 8 bits per
// pixel), or true colour (24 bits); the image data in stored deflate
// blocks, which every build writes alike.
void png_of(const Picture& picture, std::string& png);

// "data:image/png;base64," and the bytes in base64.
void png_data_uri(const std::string& png, std::string& uri);

}  // namespace ipf
