// Pages as their authors laid them out: emphasis, fonts, pictures,
// footnotes, the links that are not to a heading's words, and the index.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>

#include <libdeflate.h>

#include "fixture.h"
#include "markup/pictures.h"
#include "text/textout.h"

using fx::Text;

namespace {

using fx::html;
using fx::html_body;
using fx::markdown;

// Cuts from the first "<nav" up to, but not including, the first "</nav>". Without either tag the
// result is empty, and then a check that something is absent from the contents passes by itself,
// so a caller should first check for something that must be there.
std::string contents_of(const std::string& page) {
    const size_t from = page.find("<nav");
    const size_t to = page.find("</nav>");
    return from == std::string::npos || to == std::string::npos ? "" : page.substr(from, to - from);
}

// The bytes a data: URI holds.
std::string from_base64(std::string_view s) {
    // Each digit adds 6 bits at the low end of v, and a byte is taken from the top of the waiting
    // bits as soon as there are 8. For "TW" the values are 19 and 22: v = 19 * 64 + 22 = 1238 with
    // 12 bits waiting, 1238 >> 4 = 77 is 'M', and 4 bits wait for the next digit.
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (const char c : s) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // Padding or a character outside the alphabet ends the decoding; the fewer than 8 bits
        // still waiting are dropped, as base64 fills them only to complete a digit. The null test
        // has to come before the subtraction below.
        if (c == '=' || !at) break;
        v = v << 6 | static_cast<uint32_t>(at - digits);
        bits += 6;
        // One test is enough: fewer than 8 bits wait before a digit and at most 13 after it, so a
        // digit completes at most one byte.
        if (bits >= 8) {
            bits -= 8;
            // Bytes already written stay in v above the waiting bits until later shifts push them
            // out of its 32 bits; the mask keeps them out of this byte.
            out += static_cast<char>(v >> bits & 0xFF);
        }
    }
    return out;
}

// Reads four bytes with the highest first, the order of all numbers in a PNG. The caller must see
// to it that at + 3 is inside the string. Each byte goes through uint8_t because a plain char may
// be signed, and 0x89 would otherwise spread ones over the upper bits.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t{static_cast<uint8_t>(s[at])} << 24 | uint32_t{static_cast<uint8_t>(s[at + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(s[at + 2])} << 8 | static_cast<uint8_t>(s[at + 3]);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit from the low end with no table: the
// register starts as all ones and is inverted at the end. It is written out here so that the chunk
// sums are checked by code other than the converter's.
uint32_t crc(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char ch : s) {
        c ^= static_cast<uint8_t>(ch);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A PNG read back: its size, colour type, palette and rows (filters
// undone), every chunk's CRC checked, the image data inflated by
// libdeflate's decompressor (which checks the zlib stream's Adler-32), and
// nothing after IEND.
struct Png {
    // depth counts bits per sample, not per pixel: a 24-bit picture has colour type 2 and depth 8,
    // while a palette picture has colour type 3 and the depth of its index. rows holds the packed
    // rows one after another, without the filter byte that stands before each in the file.
    uint32_t width = 0, height = 0;
    int depth = 0, colour = 0;
    std::string palette, rows;
};

// The checks are EXPECTs, so a bad file is reported and reading goes on with what there is; the
// caller gets a Png in either case and compares its fields itself.
Png read_png(const std::string& png) {
    Png p;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::string idat;
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. With fewer
    // than 12 left there is no further chunk, and the check after the loop reports the remainder.
    while (at + 12 <= png.size()) {
        const uint32_t n = be32(png, at);
        const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, n);
        // The CRC covers the type and the data but not the length, so the two are joined again
        // before the sum is taken.
        EXPECT_EQ(crc(type + data), be32(png, at + 8 + n)) << type;
        if (type == "IHDR") {
            p.width = be32(data, 0);
            p.height = be32(data, 4);
            p.depth = static_cast<uint8_t>(data[8]);
            p.colour = static_cast<uint8_t>(data[9]);
        }
        if (type == "PLTE") p.palette = data;
        // The image data may be split over several IDAT chunks at any byte. Together they are one
        // zlib stream, so they are joined before inflating.
        if (type == "IDAT") idat += data;
        // The step comes before the test for IEND, so that after the last chunk at stands just
        // behind its CRC and can be compared with the size of the file.
        at += 12 + n;
        if (type == "IEND") break;
    }
    EXPECT_EQ(at, png.size()) << "bytes after IEND";
    const size_t pixel = p.colour == 2 ? 3 : 1;  // the bytes that filters look back by
    // Bits rounded up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, 21 pixels of
    // 4 bits take (84 + 7) / 8 = 11, and 50 pixels of type 2 at depth 8 take 150.
    const size_t row = (size_t{p.width} * (p.colour == 2 ? 3 * p.depth : p.depth) + 7) / 8;
    // Every row has one filter byte before it, hence row + 1. The buffer has exactly the size the
    // header promises, so longer data fail to inflate, and shorter data are found by comparing got
    // below.
    std::string raw((row + 1) * p.height, '\0');
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress(inflater, idat.data(), idat.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(inflater);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(got, raw.size());
    // PNG takes the row above the first one as zeros, so filters 2 to 4 work on row 0 without a
    // special case.
    std::string above(row, '\0');
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t filter = static_cast<uint8_t>(raw[(row + 1) * y]);
        std::string line = raw.substr((row + 1) * y + 1, row);
        for (size_t x = 0; x < row; ++x) {
            const int left = x >= pixel ? static_cast<uint8_t>(line[x - pixel]) : 0;
            const int up = static_cast<uint8_t>(above[x]);
            const int up_left = x >= pixel ? static_cast<uint8_t>(above[x - pixel]) : 0;
            // Filter 0 leaves the prediction at 0, and the byte then stays as it was stored.
            int predicted = 0;
            if (filter == 1) predicted = left;
            if (filter == 2) predicted = up;
            // The sum is made in int, since two bytes can add up to 510; in 8 bits the average
            // would be wrong.
            if (filter == 3) predicted = (left + up) / 2;
            if (filter == 4) {
                // The Paeth predictor takes whichever neighbour is nearest to left + up - up_left,
                // with ties going to left first and then to up. With left 10, up 20 and up_left
                // 12, e is 18 and the distances are 8, 2 and 6, so up is taken.
                const int e = left + up - up_left, a = std::abs(e - left), b = std::abs(e - up), c = std::abs(e - up_left);
                predicted = a <= b && a <= c ? left : b <= c ? up : up_left;
            }
            EXPECT_LE(filter, 4) << "row " << y;
            // Written back in place, because the bytes to the right look back at the restored
            // value and not at the stored one. The cast to char keeps the sum modulo 256, as the
            // filters are defined.
            line[x] = static_cast<char>(static_cast<uint8_t>(line[x]) + predicted);
        }
        p.rows += line;
        // The next row is predicted from this one with its filter undone, so the copy is made only
        // after the whole row is finished.
        above = line;
    }
    return p;
}

// The pictures of a page, in order, as PNG files.
// (Not with std::regex, whose matching of a long URI is deep recursion,
// too deep for a Windows thread's stack.)
constexpr std::string_view png_uri = "data:image/png;base64,";

std::vector<std::string> pictures_of(const std::string& page) {
    std::vector<std::string> found;
    for (size_t at = page.find(png_uri); at != std::string::npos; at = page.find(png_uri, at + 1)) {
        const size_t from = at + png_uri.size();
        // The data end at the first character outside the alphabet, such as the closing quote in
        // HTML or the bracket in Markdown. If the page ends first, end is npos and substr takes
        // all that is left.
        const size_t end = page.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", from);
        const std::string_view digits = std::string_view(page).substr(from, end - from);
        // Padded to whole groups of four, with the padding only at the end.
        EXPECT_EQ(digits.size() % 4, 0u);
        // The first '=' must be where the trailing run of '=' begins. In "QUI=" both sides are 3;
        // in "QUJD" the last digit is also the last character, so the right side is npos and no
        // '=' may be found at all.
        EXPECT_EQ(digits.find('='), digits.find_last_not_of('=') + 1 < digits.size() ? digits.find_last_not_of('=') + 1
                                                                                      : std::string_view::npos);
        found.push_back(from_base64(digits));
    }
    return found;
}

// The page with every picture's data left out.
std::string without_picture_data(std::string page) {
    // Takes the page by value and edits that copy. The search can go on from at + 1, since the
    // "..." put in holds no further URI.
    for (size_t at = page.find(png_uri); at != std::string::npos; at = page.find(png_uri, at + 1)) {
        const size_t from = at + png_uri.size();
        // Everything up to the next double quote goes, so this suits HTML, where the URI is an
        // attribute's value, and not Markdown, where no quote closes it.
        page.replace(from, page.find('"', from) - from, "...");
    }
    return page;
}

// A page with one heading of this text, a second to link to, and the
// book's whole header.
fx::HelpBuilder book_with(std::vector<std::string> fonts = {}) {
    // The builder has only its title and its fonts; each test adds headings, sections and pictures
    // itself. Fonts are chosen by their place in this list, so fx::font(1) means "Courier" where a
    // test passes that as the second name.
    fx::HelpBuilder b;
    b.book("Book");
    b.fonts = std::move(fonts);
    return b;
}

// Makes a picture that depends on nothing but its arguments, so a test can build the same one
// twice or compare it with what was decoded. Up to 8 bits it gets a full palette of 2^bits
// colours, whose values wrap at 256: entry 100 is 188, 44, 155. With 24 bits the palette stays
// empty.
fx::Bitmap pattern(uint16_t width, uint16_t height, uint16_t bits, uint32_t seed, bool noise) {
    fx::Bitmap bm{width, height, bits, {}, {}};
    if (bits <= 8)
        for (uint32_t k = 0; k < (1u << bits); ++k)
            bm.palette.insert(bm.palette.end(), {static_cast<uint8_t>(k * 7), static_cast<uint8_t>(k * 3),
                                                 static_cast<uint8_t>(255 - k)});
    // The C++ standard fixes the numbers this generator gives for a seed, so the noise is the same
    // on every platform.
    std::mt19937 random(seed);
    const size_t row = (size_t{width} * bits + 7) / 8;
    // Noise gives bytes that hardly repeat. Otherwise the bytes come in runs of five, 0, 40, 80
    // and again 0, which run-length and LZW coding can shorten. The runs go on over row ends,
    // because i counts through the whole picture.
    for (size_t i = 0; i < row * height; ++i)
        bm.rows.push_back(noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 5 % 3 * 40));
    // Bits past the last pixel of a row are no pixel: zero, as a PNG reader
    // ignores them and the test compares them.
    const unsigned spare = static_cast<unsigned>(row * 8 - size_t{width} * bits);
    // 21 pixels of 4 bits fill 84 of 88 bits, so 4 are spare and the last byte of each row is
    // masked with 0xF0; 13 pixels of 1 bit leave 3 spare and the mask is 0xF8.
    if (spare > 0)
        for (size_t y = 0; y < height; ++y) bm.rows[row * y + row - 1] &= static_cast<uint8_t>(0xFF << spare);
    return bm;
}

}  // namespace

// Tags must close in the reverse order of opening even where the escapes overlap. The expected
// page closes the emphasis before a link and opens it again inside, and does the same at the end
// of a paragraph: italic set before "italic" still holds for "still".
TEST(Pages, EmphasisColourAndFontsNestAcrossLinksAndLines) {
    fx::HelpBuilder b = book_with({"System Proportional", "Courier"});
    b.heading(1, "Only",
              {b.section(Text("plain").raw(fx::style(2)).w("bold").raw(fx::style(3)).w("both")
                             .raw(fx::link_words(1)).w("in link").code(fx::LINE).w("next line").raw(fx::link_end())
                             .w("after").raw(fx::style(0)).w("plain").code(fx::PARA)
                             .raw(fx::colour_phrase(1)).w("Sub heading").raw(fx::colour_phrase(0)).code(fx::PARA)
                             .raw(fx::style(1)).w("italic").code(fx::PARA).w("still").raw(fx::style(4)).w("under")
                             .raw(fx::style(0)).raw(fx::font(1)).w("code()").raw(fx::font(0)).w("end"))});
    // Links count headings from 0 while ids count from 1, so link_words(1) above leads to this
    // heading, h2.
    b.heading(1, "Target", {b.section(Text("there"))});
    const std::string f = b.bytes();
    // The expected text is shorter than 600 bytes, so anything extra at the end still fails the
    // comparison; the cut only limits how much a failure prints.
    EXPECT_EQ(html_body(fx::convert(f, html)).substr(0, 600),
              "<p class=\"book\">Book</p>\n<h1 id=\"h1\">Only</h1>\n"
              "<p>plain <strong>bold</strong> <strong><em>both</em></strong> <a href=\"#h2\"><strong><em>in "
              "link<br>\nnext line</em></strong></a> <strong><em>after</em></strong> plain</p>\n"
              "<p><span class=\"phrase-blue\">Sub heading</span></p>\n"
              "<p><em>italic</em></p>\n"
              "<p><em>still</em> <u>under</u> <code>code()</code> end</p>\n"
              "<h1 id=\"h2\">Target</h1>\n<p>there</p>\n");
    // Markdown has no mark for underlining, and the fixed font gets none here either: "under" and
    // "code()" come out as plain words, and the coloured phrase becomes bold.
    const std::string md = fx::convert(f, markdown);
    EXPECT_NE(md.find("plain **bold** ***both*** [***in link\\\nnext line***](#h2) ***after*** plain\n\n"
                      "**Sub heading**\n\n*italic*\n\n*still* under code() end\n"),
              std::string::npos)
        << md;
}

// Takes each picture the whole way round: pixels coded into the help file, converted to a page,
// found there as a PNG and decoded by read_png, which shares no code with the converter. The
// pixels must come back byte for byte.
TEST(Pages, PicturesOfEveryKindDecodeToTheirPixels) {
    struct Case {
        const char* what;
        uint16_t width, height, bits;
        // In order: the kind of block (0 stored, 1 run-length, 2 LZW), the most bytes of pixels in
        // one block, and the number of codes after which LZW clears its table, where 0 asks for no
        // such early clearing.
        fx::Coding coding;
        bool noise;
    };
    const Case cases[] = {
        {"1 bit, stored", 13, 7, 1, {0, 0x8000, 0}, true},
        {"4 bits, run-length", 21, 9, 4, {1, 0x8000, 0}, false},
        {"4 bits, run-length of noise", 21, 9, 4, {1, 0x8000, 0}, true},
        {"8 bits, LZW", 40, 30, 8, {2, 0x8000, 0}, false},
        {"8 bits, LZW of noise: the width grows to 12 and a full table clears", 100, 100, 8, {2, 0x8000, 0}, true},
        {"8 bits, LZW cleared every 300 codes", 64, 64, 8, {2, 0x8000, 300}, true},
        {"24 bits, stored in blocks of 1000 bytes", 50, 40, 24, {0, 1000, 0}, true},
        {"24 bits, LZW in blocks", 50, 40, 24, {2, 1200, 0}, true},
        {"24 bits, rows wider than 5,552 bytes (a sum of Adler-32 past 32 bits)", 2000, 3, 24, {0, 0x8000, 0}, true},
        {"8 bits, run-length of runs longer than 128", 700, 4, 8, {1, 0x8000, 0}, false},
    };
    for (const Case& c : cases) {
        fx::Bitmap bm = pattern(c.width, c.height, c.bits, c.width * 31u + c.bits, c.noise);
        // Replaces the pattern of the 700-pixel case by runs of 300 equal bytes, ten values over
        // its 2800 bytes. One run-length code covers at most 128, so each run needs several. At 8
        // bits a pixel there are no spare bits to keep clear.
        if (c.width == 700)
            for (size_t i = 0; i < bm.rows.size(); ++i) bm.rows[i] = static_cast<uint8_t>(i / 300);
        fx::HelpBuilder b = book_with();
        // The picture goes in first because its offset is needed for the escape in the section's
        // text.
        const uint32_t at = b.picture(fx::bitmap_bytes(bm, c.coding));
        b.heading(1, "Only", {b.section(Text("see").raw(fx::picture(at, 0x05)).w("below"))});
        const std::string page = fx::convert(b.bytes(), html);
        const std::string dims = "width=\"" + std::to_string(c.width) + "\" height=\"" + std::to_string(c.height) + "\"";
        EXPECT_NE(page.find(dims), std::string::npos) << c.what;
        EXPECT_NE(page.find("<p class=\"picture centre\"><img"), std::string::npos) << c.what;
        const std::vector<std::string> pngs = pictures_of(page);
        // An ASSERT, since the next line reads pngs[0].
        ASSERT_EQ(pngs.size(), 1u) << c.what << html_body(page).substr(0, 300);
        const Png png = read_png(pngs[0]);
        EXPECT_EQ(png.width, c.width) << c.what;
        EXPECT_EQ(png.height, c.height) << c.what;
        // Pictures of 24 bits become PNGs of direct colour with 8 bits per sample; smaller ones
        // keep a palette and their own depth, so their packed rows can be compared as they are.
        EXPECT_EQ(png.colour, c.bits == 24 ? 2 : 3) << c.what;
        EXPECT_EQ(png.depth, c.bits == 24 ? 8 : c.bits) << c.what;
        // Two colours are drawn white and black, whatever their palette.
        EXPECT_EQ(png.palette, c.bits == 1 ? std::string("\xFF\xFF\xFF\0\0\0", 6)
                                           : std::string(bm.palette.begin(), bm.palette.end()))
            << c.what;
        // Compared inside EXPECT_TRUE so that a failure prints the name of the case and not
        // thousands of bytes of pixels.
        EXPECT_TRUE(png.rows == std::string(bm.rows.begin(), bm.rows.end())) << c.what;
        // Markdown holds the same picture.
        EXPECT_EQ(pictures_of(fx::convert(b.bytes(), markdown)), pngs) << c.what;
    }
}

// A two-colour picture of mostly set bits, its border set too, is a drawing
// of clear bits on a set ground: its set bits are drawn as the page.
TEST(Pages, ATwoColourPictureOfSetBitsOnItsBorderIsDrawnOnThePage) {
    // The cases fix the rule from both sides. Many set bits are not enough when the border is
    // clear, and a set border is not enough with 57 % or 10 % set inside; only the case with both
    // swaps the colours.
    struct Case {
        const char* what;
        unsigned set_percent;  // of the pixels inside the border, row by row
        bool border_set;
        bool inverted;
    };
    const Case cases[] = {
        {"a line diagram: 90 % set, its border set", 90, true, true},
        {"95 % set inside a clear border (77 % in all)", 95, false, false},
        {"a dialog of 57 % set bits, its border set", 57, true, false},
        {"a drawing of few set bits", 10, true, false},
    };
    // Of the 420 pixels 78 are border and 342 lie inside. This is where the 77 % of the second
    // case comes from: 95 % of 342 is about 325, and 325 of 420 is 77 %.
    const uint16_t w = 21, h = 20;  // rows of 3 bytes, the last in part
    for (const Case& c : cases) {
        fx::Bitmap bm{w, h, 1, {0, 0, 0, 255, 255, 255}, fx::Bytes(size_t{3} * h, 0)};
        // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1 of the row, under
        // the mask 0x80 >> 2 = 0x20. As x stays below 21, the 3 spare bits of each row remain
        // zero.
        auto set = [&](unsigned x, unsigned y) { bm.rows[3 * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const bool border = x == 0 || y == 0 || x == w - 1u || y == h - 1u;
                // Inside the border the pixels are numbered in reading order, and the first
                // set_percent of every hundred are set. Pixel (10, 5) has number 115, which leaves
                // 15, so it is set at 57 % and clear at 10 %.
                if (border ? c.border_set : (x + y * w) % 100 < c.set_percent) set(x, y);
            }
        fx::HelpBuilder b = book_with();
        const uint32_t at = b.picture(fx::bitmap_bytes(bm));
        b.heading(1, "Only", {b.section(Text("see").raw(fx::picture(at, 0x05)))});
        const std::vector<std::string> pngs = pictures_of(fx::convert(b.bytes(), html));
        ASSERT_EQ(pngs.size(), 1u) << c.what;
        const Png png = read_png(pngs[0]);
        // The first colour is for clear bits, the second for set ones, so the inverted palette
        // draws set bits white. The length 6 must be given, because the strings hold zero bytes
        // that would end them.
        EXPECT_EQ(png.palette, c.inverted ? std::string("\0\0\0\xFF\xFF\xFF", 6) : std::string("\xFF\xFF\xFF\0\0\0", 6))
            << c.what;
        // Only the palette changes between the cases; the bits are the picture's own even when it
        // is inverted.
        EXPECT_TRUE(png.rows == std::string(bm.rows.begin(), bm.rows.end())) << c.what;
    }
}

TEST(Pages, AnArrayShowsItsFirstPictureAndARunInPictureStaysInItsLine) {
    const fx::Bitmap bm = pattern(8, 8, 4, 1, true);
    // An array is a header of 14 bytes with an ordinary picture right behind it. The offset given
    // to the text is that of the array, so the reader has to step over the header itself.
    fx::Bytes array{'B', 'A', 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const fx::Bytes one = fx::bitmap_bytes(bm);
    array.insert(array.end(), one.begin(), one.end());
    fx::HelpBuilder b = book_with();
    const uint32_t at = b.picture(array);
    // With the flags 0x11 the picture stays in the running paragraph; the 0x05 of the tests above
    // gives it a centred paragraph of its own.
    b.heading(1, "Only", {b.section(Text("icon").raw(fx::picture(at, 0x11)).w("here"))});
    const std::string body = html_body(fx::convert(b.bytes(), html));
    EXPECT_EQ(without_picture_data(body),
              "<p class=\"book\">Book</p>\n<h1 id=\"h1\">Only</h1>\n"
              "<p>icon <img src=\"data:image/png;base64,...\" width=\"8\" height=\"8\" alt=\"Picture in: Only\">here</p>\n");
    // at(0) throws when no picture was found, which fails the test instead of reading past the end
    // of the vector.
    EXPECT_EQ(read_png(pictures_of(body).at(0)).rows, std::string(bm.rows.begin(), bm.rows.end()));
}

// Each case damages one thing in a picture that would otherwise convert, and names the reason the
// reader must see. The rest of the page, the words around the picture included, is converted as
// usual.
TEST(Pages, ADamagedPictureIsAPlaceholderWithItsReason) {
    const fx::Bytes good = fx::bitmap_bytes(pattern(16, 16, 8, 2, true), {2, 0x8000, 0});
    fx::Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
    fx::Bytes huge = fx::bitmap_bytes(pattern(4, 4, 24, 3, true));
    // Bytes 18 to 21 are the width and the height, two bytes each.
    huge[18] = huge[19] = huge[20] = huge[21] = 0xFF;  // 65535 x 65535
    fx::Bytes bad_code = good;
    // Counted from the start of the picture: 26 bytes of header, a palette of 256 * 3 = 768, then
    // 6 + 3 bytes before the coded data begin, which makes 803.
    bad_code[26 + 768 + 6 + 3] = 0xFF;  // the first code of the block: 511, before any entry
    fx::Bytes bad_type = fx::bitmap_bytes(pattern(4, 4, 24, 3, true));
    // At 24 bits there is no palette, so the block follows the header directly; the byte for its
    // kind is at 26 + 6 + 2 = 34, just before its data. The kinds in use are 0, 1 and 2.
    bad_type[26 + 6 + 2] = 9;
    fx::Bytes bits = fx::bitmap_bytes(pattern(4, 4, 24, 3, true));
    // Byte 24 holds the bits per pixel. 16 is none of the four depths, 1, 4, 8 and 24, that the
    // tests above convert.
    bits[24] = 16;
    // A 4 x 4 picture of 8 bits holds 16 bytes of pixels; run-length blocks
    // whose run or copy the block ends inside are cut short (and must not
    // read the bytes of the block after).
    const fx::Bitmap small = pattern(4, 4, 8, 4, true);
    // Puts blocks together from bytes given as they are, not from pixels, so a block can hold
    // codes that the normal coder would not write.
    auto blocks = [&](std::vector<fx::Block> b) { return fx::bitmap_of_blocks(small, b); };
    // If a run were allowed to go on past its block, it would pick up bytes from here and the
    // picture would seem complete.
    const fx::Bytes next_block_bytes(20, 7);
    // In the run-length blocks a byte n below 0x80 repeats the next byte n + 1 times, and one from
    // 0x80 up copies the next n - 0x7F bytes. So 0x0E, 9 gives 15 bytes, one too few; 0x8F wants
    // 16 bytes and finds 3; and 0x80, 9, 16, 0 gives 1 + 17 = 18, two more than the 16 pixels.
    const std::pair<fx::Bytes, const char*> cases[] = {
        {blocks({{1, {0x05}}, {0, next_block_bytes}}), "cut short"},
        {blocks({{1, {0x80, 7, 0x0F}}, {0, next_block_bytes}}), "cut short"},
        {blocks({{1, {0x8F, 1, 2, 3}}, {0, next_block_bytes}}), "cut short"},
        {blocks({{1, {0x0E, 9}}}), "cut short"},  // 15 bytes in all
        {blocks({{0, fx::Bytes(17, 1)}}), "more pixels than the picture holds"},
        {blocks({{1, {0x80, 9, 16, 0}}}), "more pixels than the picture holds"},
        {cut, "cut short"},
        {huge, "a picture too large"},
        {bad_code, "a bad LZW code"},
        {bad_type, "an unknown kind of block"},
        {bits, "an unknown number of bits per pixel"},
        {{'x', 'y'}, "no picture at its offset"},
    };
    for (const auto& [bytes, why] : cases) {
        fx::HelpBuilder b = book_with();
        const uint32_t at = b.picture(bytes);
        // The second picture has an offset far behind the end of any file built here, so each page
        // shows two placeholders, one for the case and one for the missing picture.
        b.heading(1, "Only", {b.section(Text("a").raw(fx::picture(at)).raw(fx::picture(0xFFFFFF00u)).w("b"))});
        const std::string page = fx::convert(b.bytes(), html);
        EXPECT_NE(page.find(std::string("[a picture that cannot be shown: ") + why + "]"), std::string::npos)
            << why << html_body(page);
        // The offset past the end of the file.
        EXPECT_NE(page.find("[a picture that cannot be shown: no picture at its offset]"), std::string::npos) << why;
        // Neither of the two may leave an image behind, not even one of the pixels decoded before
        // the damage was met.
        EXPECT_EQ(page.find("<img"), std::string::npos) << why;
        // In Markdown the opening bracket is escaped, as it could otherwise be read as the start
        // of a link.
        EXPECT_NE(fx::convert(b.bytes(), markdown).find(std::string("\\[a picture that cannot be shown: ") + why),
                  std::string::npos)
            << why;
    }
}

TEST(Pages, FootnotesAutomaticLinksOtherLinksAndTheIndex) {
    fx::HelpBuilder b = book_with();
    // Pairs of a resource number and a heading counted from 0: 700 means heading 2, so the link by
    // number below must come out as #h3.
    b.resources = {{700, 2}, {500, 1}};
    // Each entry has its words, whether it is a sub-entry of the one before, and its heading
    // counted from 0: "red" with 2 leads to #h3, "Pears" with 0 to #h1.
    b.index = {{"Apples", false, 1}, {"green", true, 1}, {"red", true, 2}, {"Pears", false, 0}};
    // One section with every kind of link. The automatic one becomes a line with an arrow before
    // the text, the one by number is resolved through the resources, the one into another file
    // keeps its number in a title without a link, and the one that runs something leaves only its
    // words.
    b.heading(1, "First",
              {b.section(Text().raw(fx::automatic_link(2)).w("see").raw(fx::footnote_link(3)).w("this")
                             .raw(fx::link_end()).w("and").raw(fx::other_link(0x16, 700)).w("by number")
                             .raw(fx::link_end()).raw(fx::other_link(0x1D, 42)).w("elsewhere").raw(fx::link_end())
                             .raw(fx::other_link(0x10, 9)).w("run it").raw(fx::link_end()))});
    b.heading(1, "Second", {b.section(Text("second"))});
    b.raw_heading({6, 0x41, 1, 2, 0, 'H'});  // hidden from the contents: "H", level 1, section 2
    // This must be the third section added, since the raw heading names it by number: First and
    // Second have taken 0 and 1. Another section put in before it would give the hidden heading
    // the wrong text.
    b.section(Text("hidden text"));
    // A heading of level 0 without words is how these books hold a footnote. It still takes the
    // next id, h4, but is written as an aside with a way back.
    b.heading(0, "", {b.section(Text("the footnote"))});
    const std::string f = b.bytes();
    const std::string page = fx::convert(f, html);
    EXPECT_EQ(html_body(page),
              "<p class=\"book\">Book</p>\n<h1 id=\"h1\">First</h1>\n"
              "<p class=\"auto\">\xE2\x86\x92 <a href=\"#h3\">H</a></p>\n"
              "<p>see <a class=\"footnote-ref\" role=\"doc-noteref\" href=\"#h4\">this</a> and <a href=\"#h3\">by number</a> "
              "<span class=\"external\" title=\"In another help file: resource 42\">elsewhere</span> run it</p>\n"
              "<h1 id=\"h2\">Second</h1>\n<p>second</p>\n"
              "<h1 id=\"h3\">H</h1>\n<p>hidden text</p>\n"
              "<aside class=\"footnote\" role=\"doc-footnote\" id=\"h4\">\n<p>the footnote</p>\n"
              "<p class=\"back\"><a href=\"#h1\">\xE2\x86\xA9 Back</a></p>\n</aside>\n"
              "<section class=\"index\">\n<h1 id=\"index\">Index</h1>\n<ul>\n"
              "<li><a href=\"#h2\">Apples</a>\n<ul>\n<li><a href=\"#h2\">green</a></li>\n"
              "<li><a href=\"#h3\">red</a></li>\n</ul></li>\n<li><a href=\"#h1\">Pears</a></li>\n</ul>\n</section>\n");
    // The contents show neither the hidden heading nor the footnote, and
    // end with the index.
    const std::string contents = contents_of(page);
    // This check comes first for a reason: it shows that the contents were found at all, without
    // which the two absences below would prove nothing.
    EXPECT_NE(contents.find("#h2"), std::string::npos);
    EXPECT_EQ(contents.find("#h3"), std::string::npos);
    EXPECT_EQ(contents.find("#h4"), std::string::npos);
    EXPECT_NE(contents.find("<a href=\"#index\">Index</a>"), std::string::npos);
    const std::string md = fx::convert(f, markdown);
    EXPECT_NE(md.find("\xE2\x86\x92 [H](#h3)\n\nsee [this](#h4) and [by number](#h3) elsewhere run it\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("<a id=\"h4\"></a>\n\nthe footnote\n\n[\xE2\x86\xA9 Back](#h1)\n"), std::string::npos) << md;
    EXPECT_NE(md.find("# <a id=\"index\"></a>Index\n\n- [Apples](#h2)\n  - [green](#h2)\n  - [red](#h3)\n"
                      "- [Pears](#h1)\n"),
              std::string::npos)
        << md;
}

TEST(Pages, DefinitionListsAndAlignedBlocks) {
    fx::HelpBuilder b = book_with();
    // The column escape ends the term's line and sets a margin of 10 characters. The margin
    // outlasts the paragraph, so the centred lines and "after" carry it too, while the centring
    // stops at lines_end.
    b.heading(1, "Only", {b.section(Text("TERM").raw(fx::column(10)).w("what it means").code(fx::PARA)
                                        .raw(fx::lines(4)).w("centred").code(fx::LINE).w("lines").raw(fx::lines_end())
                                        .w("after"))});
    EXPECT_EQ(html_body(fx::convert(b.bytes(), html)),
              "<p class=\"book\">Book</p>\n<h1 id=\"h1\">Only</h1>\n"
              "<p>TERM</p>\n<p class=\"cont\" style=\"margin-left:10ch\">what it means</p>\n"
              "<p class=\"centre\" style=\"margin-left:10ch\">centred<br>\nlines</p>\n"
              "<p style=\"margin-left:10ch\">after</p>\n");
}

TEST(Pages, TheTextIsTheSameWithAndWithoutWhatOnlyPagesRead) {
    // Every escape that only pages read is passed over by plain text.
    fx::HelpBuilder rich = book_with({"System Proportional", "Courier"}), plain = book_with({"System Proportional", "Courier"});
    const uint32_t at = rich.picture(fx::bitmap_bytes(pattern(4, 4, 8, 5, true)));
    // The offset is not used, but the picture is added so that the two books differ in their text
    // and not in what else they hold.
    plain.picture(fx::bitmap_bytes(pattern(4, 4, 8, 5, true)));
    // Words are set apart by one space however many escapes stand between them, so the text has to
    // read the same as the plain "a b c d e f" below, the picture leaving no trace.
    rich.heading(1, "Only", {rich.section(Text("a").raw(fx::style(2)).w("b").raw(fx::style(0)).raw(fx::font(1)).w("c")
                                              .raw(fx::colour_phrase(1)).w("d").raw(fx::picture(at)).w("e")
                                              .raw(fx::footnote_link(0)).w("f").raw(fx::link_end()).raw(fx::column(9))
                                              .w("g").raw(fx::lines_end()))});
    plain.heading(1, "Only", {plain.section(Text("a b c d e f").raw(fx::link_end()).w("g"))});
    // Empty settings ask for plain text.
    EXPECT_EQ(fx::convert(rich.bytes(), {}), fx::convert(plain.bytes(), {}));
}

TEST(Pages, ThreadsGiveTheBytesOfOne) {
    fx::HelpBuilder b = book_with({"System Proportional", "Courier"});
    std::vector<uint32_t> pictures;
    // Six pictures, 9 to 14 pixels wide, with the coding going round stored, run-length and LZW,
    // two of each.
    for (uint16_t k = 0; k < 6; ++k) pictures.push_back(b.picture(fx::bitmap_bytes(pattern(9 + k, 5, 4, k, true), {static_cast<uint8_t>(k % 3), 0x8000, 0})));
    for (uint16_t h = 0; h < 300; ++h) {
        Text t;
        // The links lead 7 headings ahead, and the last 7 wrap round to the first ones (h = 295
        // goes to 2), so all targets exist. Most of them lie in text not yet converted when the
        // link is met, and each picture is shown 50 times.
        t.raw(fx::style(static_cast<uint8_t>(h % 7))).w("word").raw(fx::link_words(static_cast<uint16_t>((h + 7) % 300)))
            .w("linked text").code(fx::PARA).raw(fx::picture(pictures[h % 6], h % 2 ? 0x10 : 0x04)).w("after")
            .raw(fx::footnote_link(299)).w("note").raw(fx::link_end()).raw(fx::font(h % 2));
        // Levels go round 1, 2, 3, so the contents have to nest over the pieces the work is
        // divided into.
        b.heading(1 + h % 3, "Heading " + std::to_string(h), {b.section(t)});
    }
    const std::string f = b.bytes();
    for (const ipf::Settings& s : {html, markdown}) {
        const std::string one = fx::run(f, s, {.threads = 1}).text;
        // Pieces of 64 bytes are far smaller than the text, so there are many to share among four
        // threads and to join in order. The output may not show where they were cut.
        EXPECT_EQ(fx::run(f, s, {.threads = 4, .chunk_bytes = 64}).text, one);
    }
}

TEST(Pages, APictureShownAgainIsWrittenOnce) {
    fx::HelpBuilder b = book_with();
    const uint32_t at = b.picture(fx::bitmap_bytes(pattern(6, 5, 4, 9, true), {1, 0x8000, 0}));
    const uint32_t once = b.picture(fx::bitmap_bytes(pattern(3, 3, 8, 2, true)));
    // Shown here once and twice more under Second, the first picture has three showings; the other
    // has one and so stays an ordinary image with its data in place.
    b.heading(1, "First", {b.section(Text("a").raw(fx::picture(at)).w("b").raw(fx::picture(once)))});
    b.heading(1, "Second", {b.section(Text("c").raw(fx::picture(at, 0x11)).w("d").raw(fx::picture(at, 0x08)))});
    const std::string f = b.bytes();
    const std::string page = fx::convert(f, html);
    // Its data stand once, before the text; each showing refers to them.
    EXPECT_EQ(pictures_of(page).size(), 2u);
    const std::string body = without_picture_data(html_body(page));
    EXPECT_EQ(body,
              "<p class=\"book\">Book</p>\n<svg class=\"shared\" width=\"0\" height=\"0\" aria-hidden=\"true\"><defs>\n"
              "<image id=\"picture-1\" width=\"6\" height=\"5\" href=\"data:image/png;base64,...\"/>\n</defs></svg>\n"
              "<h1 id=\"h1\">First</h1>\n<p>a</p>\n"
              "<p class=\"picture\"><svg class=\"shown\" width=\"6\" height=\"5\" viewBox=\"0 0 6 5\" role=\"img\">"
              "<title>Picture in: First</title><use href=\"#picture-1\"/></svg></p>\n<p>b</p>\n"
              "<p class=\"picture\"><img src=\"data:image/png;base64,...\" width=\"3\" height=\"3\" "
              "alt=\"Picture in: First\"></p>\n"
              "<h1 id=\"h2\">Second</h1>\n<p>c <svg class=\"shown\" width=\"6\" height=\"5\" viewBox=\"0 0 6 5\" "
              "role=\"img\"><title>Picture in: Second</title><use href=\"#picture-1\"/></svg>d</p>\n"
              "<p class=\"picture fit\"><svg class=\"shown\" width=\"6\" height=\"5\" viewBox=\"0 0 6 5\" "
              "role=\"img\"><title>Picture in: Second</title><use href=\"#picture-1\"/></svg></p>\n");
    // Markdown: a reference to a definition at the end.
    const std::string md = fx::convert(f, markdown);
    // Two, not four: one definition for the picture shown three times, and one image with its own
    // data.
    EXPECT_EQ(pictures_of(md).size(), 2u);
    size_t references = 0;
    // The newline is part of the search, so the count also shows that every showing ends its line,
    // the one with flags 0x11 included.
    for (size_t k = md.find("![][picture-1]\n"); k != std::string::npos; k = md.find("![][picture-1]\n", k + 1)) ++references;
    EXPECT_EQ(references, 3u) << md;
    EXPECT_NE(md.find("\n\n[picture-1]: data:image/png;base64,"), std::string::npos) << md;
    // The same bytes from several threads.
    for (const ipf::Settings& s : {html, markdown})
        EXPECT_EQ(fx::run(f, s, {.threads = 3, .chunk_bytes = 1}).text, fx::run(f, s, {.threads = 1}).text);
}

TEST(Pages, APictureWhoseAreasLink) {
    fx::HelpBuilder b = book_with();
    const uint32_t at = b.picture(fx::bitmap_bytes(pattern(40, 30, 8, 3, true)));
    // Areas from the bottom-left corner: one to a heading, one whole-picture
    // link to a footnote, a launch, and one to a heading the file lacks.
    b.heading(1, "Map", {b.section(Text("see").raw(fx::linked_picture(at, 0x05)).raw(fx::picture_part(0x0B, 1))
                                       .raw(fx::picture_area(1, 5, 2, 10, 8)).raw(fx::picture_part(5, 2))
                                       .raw(fx::picture_part(7, 0)).raw(fx::picture_area(40, 0, 0, 1, 1)).w("after"))});
    b.heading(1, "Target <A>", {b.section(Text("there"))});
    b.heading(0, "", {b.section(Text("note"))});
    const std::string f = b.bytes();
    const std::string body = without_picture_data(html_body(fx::convert(f, html)));
    // The link for the whole picture gets a rectangle of 100 % and comes after the smaller area,
    // in the order of the file. The heading's words serve as the link's title and are escaped
    // there.
    EXPECT_NE(body.find("<p>see</p>\n<p class=\"picture centre\"><svg class=\"linked\" width=\"40\" height=\"30\" "
                        "viewBox=\"0 0 40 30\" role=\"group\"><title>Picture in: Map</title><image width=\"40\" height=\"30\" "
                        "href=\"data:image/png;base64,...\"/>"
                        "<a href=\"#h2\"><title>Target &lt;A&gt;</title><rect x=\"5\" y=\"20\" width=\"10\" height=\"8\"/></a>"
                        "<a class=\"footnote-ref\" role=\"doc-noteref\" href=\"#h3\"><title>Footnote</title>"
                        "<rect width=\"100%\" height=\"100%\"/></a></svg></p>\n<p>after</p>\n"),
              std::string::npos)
        << body;
    const std::string md = fx::convert(f, markdown);
    EXPECT_NE(md.find("see\n\n![](data:image/png;base64,"), std::string::npos) << md;
    // Markdown cannot link a part of a picture, so the links follow it as a list, in the same
    // order and without the areas.
    EXPECT_NE(md.find(")\n\n- [Target \\<A\\>](#h2)\n- [Footnote](#h3)\n\nafter\n"), std::string::npos) << md;
    // Text reads none of it.
    EXPECT_EQ(fx::convert(f, {}).find("Footnote"), std::string::npos);
}

// Two headings link to one footnote, which has a single way back, to the first of them.
TEST(Pages, AFootnoteGoesBackToItsFirstLinkAndTheIndexTakesWhatComes) {
    fx::HelpBuilder b = book_with();
    // An index whose first entry is a sub-entry, and an entry with a sort key.
    b.index = {{"first, a sub-entry", true, 1}, {"Shown", false, 0, "zz"}};
    b.heading(1, "First", {b.section(Text("a").raw(fx::footnote_link(2)).w("note").raw(fx::link_end()))});
    b.heading(1, "Second", {b.section(Text("b").raw(fx::footnote_link(2)).w("again").raw(fx::link_end()))});
    b.heading(0, "", {b.section(Text("the footnote"))});
    const std::string f = b.bytes();
    // With pieces of one byte and three threads the two links can be met in either order, yet the
    // answer must be the first in the book and not the first to be converted.
    for (const unsigned threads : {1u, 3u}) {
        const std::string body = html_body(fx::run(f, html, {.threads = threads, .chunk_bytes = 1}).text);
        EXPECT_NE(body.find("<p>the footnote</p>\n<p class=\"back\"><a href=\"#h1\">\xE2\x86\xA9 Back</a></p>"),
                  std::string::npos)
            << body;
        // A sub-entry with nothing above it is listed as an entry of its own. The sort key "zz" is
        // neither shown nor used to move its entry.
        EXPECT_NE(body.find("<ul>\n<li><a href=\"#h2\">first, a sub-entry</a></li>\n<li><a href=\"#h1\">Shown</a></li>\n"
                            "</ul>"),
                  std::string::npos)
            << body;
    }
}

TEST(Pages, ColourUnderlineAndItalicNest) {
    fx::HelpBuilder b = book_with();
    // Colour and emphasis end separately: style(0) takes away italic and underline but leaves "red
    // again" red until foreground 0. In the page the link is outermost, then the colour, then the
    // emphasis.
    b.heading(1, "Only", {b.section(Text("a").raw(fx::escape(ipf::code::foreground, {2})).w("red")
                                        .raw(fx::style(5)).w("both").raw(fx::link_words(0)).w("linked")
                                        .raw(fx::link_end()).raw(fx::style(0)).w("red again")
                                        .raw(fx::escape(ipf::code::foreground, {0})).w("plain"))});
    EXPECT_EQ(html_body(fx::convert(b.bytes(), html)),
              "<p class=\"book\">Book</p>\n<h1 id=\"h1\">Only</h1>\n"
              "<p>a <span class=\"fg-red\">red</span> <span class=\"fg-red\"><em><u>both</u></em></span> "
              "<a href=\"#h1\"><span class=\"fg-red\"><em><u>linked</u></em></span></a> "
              "<span class=\"fg-red\">red again</span> plain</p>\n");
}

TEST(Pages, PicturesPastThePagesBudgetArePlaceholders) {
    // Pictures count by the size their headers claim, each distinct one
    // once: four that claim 64 MiB (and are cut short, so that nothing
    // is spent on them) fill the budget; a fifth passes it, and so does a
    // good picture after it, however small.
    fx::HelpBuilder b = book_with();
    Text t("pictures");
    fx::Bytes huge = fx::bitmap_bytes(pattern(4, 4, 8, 1, false));
    huge[18] = huge[20] = 0x00;
    // The low byte comes first, so 0x00, 0x20 is 0x2000 = 8192. At one byte a pixel, 8192 * 8192
    // is 64 MiB.
    huge[19] = huge[21] = 0x20;  // 8192 x 8192
    for (int k = 0; k < 5; ++k) {
        // Every call adds another copy at an offset of its own, and these count as different
        // pictures though their bytes are the same. Showing one of them twice does not count
        // twice.
        const uint32_t at = b.picture(huge);
        t.raw(fx::picture(at)).raw(fx::picture(at));
    }
    // A good picture past the budget, shown twice, is not read either.
    const uint32_t good = b.picture(fx::bitmap_bytes(pattern(2, 2, 8, 1, true)));
    t.raw(fx::picture(good)).raw(fx::picture(good));
    b.heading(1, "Only", {b.section(t)});
    const std::string body = html_body(fx::convert(b.bytes(), html));
    size_t cut = 0, past = 0;
    for (size_t k = body.find("cut short"); k != std::string::npos; k = body.find("cut short", k + 1)) ++cut;
    for (size_t k = body.find("past the page's budget for pictures"); k != std::string::npos;
         k = body.find("past the page's budget for pictures", k + 1))
        ++past;
    // Four pictures within the budget, each shown twice, give 8 placeholders that say cut short.
    // The fifth and the good one, also shown twice each, give the 4 past the budget.
    EXPECT_EQ(cut, 8u) << body;
    EXPECT_EQ(past, 4u) << body;
    EXPECT_EQ(body.find("<img"), std::string::npos);
    EXPECT_EQ(body.find("data:"), std::string::npos);
    // Nor written as a file.
    struct NoFiles : ipf::SideOutput {
        // None of these pictures can be written, so any call is a failure. It still returns true,
        // so that the run goes on and reports every such name.
        bool entry(ipf::EntryKind, std::string_view name, const char*, size_t) override {
            ADD_FAILURE() << name;
            return true;
        }
        std::string address(std::string_view name) const override { return std::string(name); }
    } no_files;
    ipf::Settings s = html;
    s.pictures = ipf::Pictures::files;
    const std::string f = b.bytes();
    ipf::StringSink page;
    EXPECT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), s, page, {}, nullptr, &no_files).status,
              ipf::Status::ok);
}

// Takes the entries of a run's side output, in order.
class Entries : public ipf::SideOutput {
public:
    std::vector<std::pair<std::string, std::string>> taken;
    // How many entries are taken before the next one is refused; the default refuses none.
    size_t refuse_after = SIZE_MAX;
    // Copies the name and the bytes, so that a test can look at them after the run has ended.
    // Returning false makes the run stop.
    bool entry(ipf::EntryKind kind, std::string_view name, const char* data, size_t size) override {
        EXPECT_EQ(kind, ipf::EntryKind::picture);
        if (taken.size() >= refuse_after) return false;
        taken.emplace_back(std::string(name), std::string(data, size));
        return true;
    }
    // Differs from the bare name, so a page that used the name instead of asking for the address
    // would fail the tests below.
    std::string address(std::string_view name) const override { return "book%20pictures/" + std::string(name); }
};

TEST(Pages, PicturesAsFilesAreEntriesOfTheSideOutput) {
    fx::HelpBuilder b = book_with();
    const fx::Bitmap first = pattern(5, 4, 8, 1, true), second = pattern(3, 2, 24, 2, true);
    // The picture that comes first in the file is shown last, which lets the test tell numbering
    // by showing from numbering by offset.
    const uint32_t one = b.picture(fx::bitmap_bytes(second)), two = b.picture(fx::bitmap_bytes(first));
    // Only the two letters of a picture's mark, with nothing behind them. It must leave a
    // placeholder and use up no number, so the next good picture is still picture-2.
    const uint32_t damaged = b.picture({'b', 'M'});
    b.heading(1, "First", {b.section(Text("a").raw(fx::picture(two)).raw(fx::picture(damaged)).raw(fx::picture(one)))});
    b.heading(1, "Second", {b.section(Text("b").raw(fx::picture(two, 0x11)).w("c"))});
    const std::string f = b.bytes();
    ipf::Settings s = html;
    s.pictures = ipf::Pictures::files;
    for (const unsigned threads : {1u, 3u}) {
        Entries entries;
        ipf::StringSink page;
        const ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), s, page,
                                           {.threads = threads, .chunk_bytes = 1}, nullptr, &entries);
        ASSERT_EQ(r.status, ipf::Status::ok);
        // Each distinct picture once, numbered in the order of first showing.
        ASSERT_EQ(entries.taken.size(), 2u);
        EXPECT_EQ(entries.taken[0].first, "picture-1.png");
        EXPECT_EQ(entries.taken[1].first, "picture-2.png");
        // picture-1 is the one stored second but shown first.
        EXPECT_EQ(read_png(entries.taken[0].second).rows, std::string(first.rows.begin(), first.rows.end()));
        EXPECT_EQ(read_png(entries.taken[1].second).rows, std::string(second.rows.begin(), second.rows.end()));
        const std::string body = html_body(page.bytes);
        EXPECT_EQ(body.find("data:"), std::string::npos);
        EXPECT_NE(body.find("<p class=\"picture\"><img src=\"book%20pictures/picture-1.png\" width=\"5\" height=\"4\" "
                            "alt=\"Picture in: First\"></p>\n<p class=\"picture\"><span class=\"missing\">[a picture that cannot be shown: "
                            "cut short]</span></p>\n<p class=\"picture\"><img src=\"book%20pictures/picture-2.png\""),
                  std::string::npos)
            << body;
        // The second showing, under another heading, names the same file again and adds no entry.
        EXPECT_NE(body.find("<p>b <img src=\"book%20pictures/picture-1.png\" width=\"5\" height=\"4\" alt=\"Picture in: Second\">c</p>"),
                  std::string::npos)
            << body;
    }
    // Markdown refers to the same files.
    ipf::Settings m = markdown;
    m.pictures = ipf::Pictures::files;
    Entries entries;
    ipf::StringSink md;
    ASSERT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), m, md, {}, nullptr, &entries).status,
              ipf::Status::ok);
    EXPECT_NE(md.bytes.find("![](book%20pictures/picture-1.png)\n"), std::string::npos) << md.bytes;
    // A refused entry stops the run; without a side output the pictures
    // stay in the page.
    entries.taken.clear();
    // The first picture is accepted and the second refused, so the run fails in the middle and not
    // at its first entry.
    entries.refuse_after = 1;
    ipf::StringSink refused;
    EXPECT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), s, refused, {}, nullptr, &entries).status,
              ipf::Status::sink_failed);
    // Two, since the picture shown under both headings has its data in the page only once.
    EXPECT_EQ(pictures_of(fx::convert(f, s)).size(), 2u);
}

// A picture larger than those read side by side (its rows past 8 MiB) is
// whole wherever it goes: a file of the side output, a file of the
// e-book, and data written once in a page that shows it twice.
TEST(Pages, ALargePictureIsWholeInEveryForm) {
    // 2048 * 3 * 1400 = 8,601,600 bytes, just over the 8,388,608 of 8 MiB. The ASSERT below keeps
    // the test from passing on a picture too small to matter, should the limit be raised.
    fx::Bitmap large{2048, 1400, 24, {}, {}};
    const size_t row = size_t{2048} * 3;
    ASSERT_GT(row * 1400, size_t{ipf::large_picture_bytes});
    large.rows.resize(row * 1400);
    // Runs of 300 bytes keep the run-length data short, and the 7 added for each row makes
    // neighbouring rows differ, so a row that was lost or repeated would show.
    for (size_t y = 0; y < 1400; ++y)
        for (size_t x = 0; x < row; ++x) large.rows[row * y + x] = static_cast<uint8_t>(y * 7 + x / 300);
    fx::HelpBuilder b = book_with();
    const uint32_t at = b.picture(fx::bitmap_bytes(large, {1, 0x8000, 0}));
    b.heading(1, "Large", {b.section(Text("a").raw(fx::picture(at)).w("b").raw(fx::picture(at)))});
    const std::string f = b.bytes();
    const std::string rows(large.rows.begin(), large.rows.end());
    ipf::Settings s = html;
    s.pictures = ipf::Pictures::files;
    for (const unsigned threads : {1u, 3u}) {
        Entries entries;
        ipf::StringSink page;
        ASSERT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), s, page, {.threads = threads},
                               nullptr, &entries)
                      .status,
                  ipf::Status::ok);
        ASSERT_EQ(entries.taken.size(), 1u);
        // The comparison is made first and only its result checked, as a failure would otherwise
        // print megabytes of pixels.
        EXPECT_EQ(read_png(entries.taken[0].second).rows == rows, true) << threads << " threads";
    }
    const std::vector<std::string> inline_pngs = pictures_of(fx::convert(f, html));
    ASSERT_EQ(inline_pngs.size(), 1u);  // defined once, shown twice
    EXPECT_EQ(read_png(inline_pngs[0]).rows == rows, true);
    // An e-book hands over its other parts as entries too, so the picture is picked out by the end
    // of its name and the rest are accepted unseen.
    struct EbookFiles : ipf::SideOutput {
        std::string png;
        bool entry(ipf::EntryKind, std::string_view name, const char* data, size_t size) override {
            if (name.ends_with(".png")) png.assign(data, size);
            return true;
        }
        std::string address(std::string_view name) const override { return std::string(name); }
    } ebook;
    // The picture is looked for among the entries, so what the main sink receives is not examined.
    ipf::StringSink nothing;
    ASSERT_EQ(ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), {.format = ipf::Format::epub},
                           nothing, {}, nullptr, &ebook)
                  .status,
              ipf::Status::ok);
    EXPECT_EQ(read_png(ebook.png).rows == rows, true);
}
