#include "helpfile/picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace ipf {

namespace {

// Block types.
constexpr uint8_t stored = 0, run_length = 1, lzw = 2;

// The pixel bytes, bottom-up, as the blocks give them: at most `most`. The
// memory grows with what the blocks give, not with what the header claims.
struct Pixels {
    std::vector<uint8_t>& bytes;
    size_t used, most;
    uint8_t* at = nullptr;  // bytes.data(), for writing the n bytes that room(n) made room for
    bool room(uint64_t n) {
        if (used + n > most) return false;
        if (bytes.size() < used + n) {
            const size_t grown = bytes.size() * 2 > used + n ? bytes.size() * 2 : static_cast<size_t>(used + n);
            bytes.resize(grown < most ? grown : most);
        }
        at = bytes.data();
        return true;
    }
    void fill(size_t n, uint8_t v) {
        std::memset(at + used, v, n);
        used += n;
    }
};

// Appends the output of a run-length coded block: a control byte below
// 0x80 repeats the next byte that many times plus one; 0x80 repeats the
// byte after it by the 16-bit count after that, plus one; above 0x80 it
// copies that many bytes less 0x7F. Returns an empty string, or what is
// wrong: a run or a copy that the block ends inside is cut short, output
// past `most` too many pixels.
std::string expand_run_length(ByteView in, Pixels& out) {
    constexpr const char* cut_short = "cut short";
    constexpr const char* too_many = "more pixels than the picture holds";
    uint64_t i = 0;
    while (i < in.size()) {
        const uint8_t c = in.u8(i++);
        if (c < 0x80) {
            if (i + 1 > in.size()) return cut_short;
            if (!out.room(c + 1u)) return too_many;
            out.fill(c + 1u, in.u8(i++));
        } else if (c == 0x80) {
            if (i + 3 > in.size()) return cut_short;
            const uint8_t v = in.u8(i);
            const uint32_t k = in.u16(i + 1) + 1u;
            i += 3;
            if (!out.room(k)) return too_many;
            out.fill(k, v);
        } else {
            const uint32_t n = c - 0x7Fu;
            if (i + n > in.size()) return cut_short;
            if (!out.room(n)) return too_many;
            std::memcpy(out.at + out.used, in.data() + i, n);
            out.used += n;
            i += n;
        }
    }
    return {};
}

// Appends the output of an LZW coded block: codes most significant bit
// first, 9 bits wide at the start and up to 12; 256 clears the table, 257
// ends the block, and new entries are numbered from 258. Returns an empty
// string, or what is wrong.
std::string expand_lzw(ByteView in, Pixels& out) {
    constexpr uint32_t clear = 256, end = 257, first_free = 258, largest = 4096;
    // Every entry's bytes stand in the output already: an entry is the
    // bytes of the code before it and the first byte of the code after,
    // which follow each other there.
    struct Entry {
        size_t at;
        uint32_t length;
    };
    std::array<Entry, largest> table;
    uint32_t next = first_free, width = 9;
    bool have_prev = false;
    Entry prev{0, 0};
    // The codes, read through a 64-bit window of the block's bits.
    const uint8_t* bytes = in.data();
    const size_t size = in.size();
    size_t next_byte = 0;
    uint64_t window = 0;
    uint32_t held = 0;  // bits of window not yet read
    // Writes the bytes of e at the end of the output; an entry made of the
    // code just before and its own first byte overlaps what it copies.
    auto emit = [&](Entry e) {
        if (!out.room(e.length)) return false;
        uint8_t* to = out.at + out.used;
        const uint8_t* from = out.at + e.at;
        if (e.at + e.length <= out.used)
            std::memcpy(to, from, e.length);
        else
            for (uint32_t k = 0; k < e.length; ++k) to[k] = from[k];
        out.used += e.length;
        return true;
    };
    auto add = [&](Entry e) {
        if (next < largest) table[next++] = e;
        if (next + 1 >= (1u << width) && width < 12) ++width;
    };
    for (;;) {
        while (held < width && next_byte < size) {
            window = window << 8 | bytes[next_byte++];
            held += 8;
        }
        if (held < width) return "an LZW block without its end code";
        held -= width;
        const uint32_t code = static_cast<uint32_t>(window >> held) & ((1u << width) - 1);
        if (code == end) return {};
        if (code == clear) {
            next = first_free;
            width = 9;
            have_prev = false;
            continue;
        }
        const size_t at = out.used;
        if (code < 256) {
            if (!out.room(1)) return "more pixels than the picture holds";
            out.at[out.used++] = static_cast<uint8_t>(code);
            if (have_prev) add({prev.at, prev.length + 1});
            prev = {at, 1};
        } else if (!have_prev) {
            return "a bad LZW code";
        } else if (code < next) {
            const Entry e = table[code];
            if (!emit(e)) return "more pixels than the picture holds";
            add({prev.at, prev.length + 1});
            prev = {at, e.length};
        } else if (code == next && next < largest) {
            const Entry e{prev.at, prev.length + 1};
            add(e);
            if (!emit(e)) return "more pixels than the picture holds";
            prev = {at, e.length};
        } else {
            return "a bad LZW code";
        }
        have_prev = true;
    }
}

// Whether a two-colour picture is a drawing of 0 bits on a ground of 1
// bits: more than three quarters of its pixels set, and more than half of
// those of its border (the first and last rows and columns). Line
// diagrams and icons drawn so have 76 to 96 % set bits with their borders
// set; screenshots and drawings the right way round are mostly clear (a
// dialog of 57 % set bits among them).
bool drawn_inverted(const Picture& p) {
    const size_t row = p.row_bytes();
    auto set = [&](uint32_t x, uint32_t y) { return (p.rows[row * y + x / 8] >> (7 - x % 8)) & 1; };
    uint64_t all = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* r = p.rows.data() + row * y;
        for (size_t k = 0; k + 1 < row; ++k) all += static_cast<uint64_t>(std::popcount(r[k]));
        for (uint32_t x = static_cast<uint32_t>((row - 1) * 8); x < p.width; ++x) all += set(x, y);
    }
    uint64_t border = 0, border_set = 0;
    for (uint32_t x = 0; x < p.width; ++x) {
        border_set += set(x, 0);
        border_set += p.height > 1 ? set(x, p.height - 1) : 0;
        border += p.height > 1 ? 2 : 1;
    }
    for (uint32_t y = 1; y + 1 < p.height; ++y) {
        border_set += set(0, y);
        border_set += p.width > 1 ? set(p.width - 1, y) : 0;
        border += p.width > 1 ? 2 : 1;
    }
    const uint64_t pixels = uint64_t{p.width} * p.height;
    return all * 4 > pixels * 3 && border_set * 2 > border;
}

}  // namespace

uint64_t picture_bytes(ByteView file, uint64_t at) {
    if (file.u8(at) == 'B' && file.u8(at + 1) == 'A') at += 14;
    if (file.u8(at) != 'b' || file.u8(at + 1) != 'M') return 0;
    const uint64_t bytes = (uint64_t{file.u16(at + 18)} * file.u16(at + 24) + 7) / 8 * file.u16(at + 20);
    return bytes < most_picture_bytes ? bytes : most_picture_bytes;
}

std::string read_picture(ByteView file, uint64_t at, Picture& p) {
    // An array of pictures: the first is shown.
    if (file.u8(at) == 'B' && file.u8(at + 1) == 'A') at += 14;
    if (file.u8(at) != 'b' || file.u8(at + 1) != 'M') return "no picture at its offset";
    if (at + 26 > file.size()) return "cut short";
    p.width = file.u16(at + 18);
    p.height = file.u16(at + 20);
    p.bits = file.u16(at + 24);
    if (file.u32(at + 14) != 12) return "an unknown picture header";
    if (p.bits != 1 && p.bits != 4 && p.bits != 8 && p.bits != 24) return "an unknown number of bits per pixel";
    if (p.width == 0 || p.height == 0) return "an empty picture";
    const uint64_t row = p.row_bytes();
    const uint64_t padded = (row + 3) / 4 * 4;
    if (padded * p.height > most_picture_bytes) return "a picture too large";
    uint64_t i = at + 26;
    p.palette.clear();
    if (p.bits <= 8) {
        const uint32_t colours = 1u << p.bits;
        if (i + 3 * uint64_t{colours} > file.size()) return "cut short";
        for (uint32_t k = 0; k < colours; ++k, i += 3) {
            p.palette.push_back(file.u8(i + 2));
            p.palette.push_back(file.u8(i + 1));
            p.palette.push_back(file.u8(i));
        }
        // A two-colour picture is drawn in the window's colours, whatever
        // its palette says: 0 bits in the background, white, and 1 bits in
        // the text's colour, black (its palette is almost always black and
        // white, which would show it as its negative), unless its bits say
        // that it is drawn the other way round (drawn_inverted).
        if (p.bits == 1) p.palette = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    }
    const uint64_t total = file.u32(i);
    i += 6;  // the total, and the bytes of a block's output, which the blocks tell anyway
    const uint64_t data_end = i - 2 + total;
    if (total < 2 || data_end > file.size()) return "cut short";
    const size_t want = static_cast<size_t>(padded * p.height);
    // Every byte is written before it is read: the blocks must fill it.
    Pixels pixels{p.blocks_output, 0, want};
    while (i < data_end && pixels.used < want) {
        const uint16_t n = file.u16(i);
        const uint8_t type = file.u8(i + 2);
        if (n == 0 || i + 2 + n > data_end) return "cut short";
        const ByteView block = file.sub(i + 3, n - 1u);
        i += 2u + n;
        if (type == stored) {
            if (!pixels.room(block.size())) return "more pixels than the picture holds";
            if (block.size() > 0) std::memcpy(pixels.at + pixels.used, block.data(), block.size());
            pixels.used += block.size();
        } else if (type == run_length) {
            if (std::string why = expand_run_length(block, pixels); !why.empty()) return why;
        } else if (type == lzw) {
            if (std::string why = expand_lzw(block, pixels); !why.empty()) return why;
        } else {
            return "an unknown kind of block";
        }
    }
    if (pixels.used < want) return "cut short";
    p.rows.resize(static_cast<size_t>(row * p.height));
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* from = p.blocks_output.data() + padded * (p.height - 1 - y);
        uint8_t* to = p.rows.data() + row * y;
        if (p.bits == 24) {
            for (uint64_t x = 0; x < row; x += 3) {
                to[x] = from[x + 2];
                to[x + 1] = from[x + 1];
                to[x + 2] = from[x];
            }
        } else {
            std::copy(from, from + row, to);
        }
    }
    if (p.bits == 1 && drawn_inverted(p)) p.palette = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF};
    return {};
}

}  // namespace ipf
