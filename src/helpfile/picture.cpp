#include "helpfile/picture.h"

#include <algorithm>
#include <array>

namespace ipf {

namespace {

// Block types.
constexpr uint8_t stored = 0, run_length = 1, lzw = 2;

// Appends the output of a run-length coded block: a control byte below
// 0x80 repeats the next byte that many times plus one; 0x80 repeats the
// byte after it by the 16-bit count after that, plus one; above 0x80 it
// copies that many bytes less 0x7F. Output past `most` is an error.
bool expand_run_length(ByteView in, std::vector<uint8_t>& out, size_t most) {
    uint64_t i = 0;
    auto room = [&](uint64_t n) { return out.size() + n <= most; };
    while (i < in.size()) {
        const uint8_t c = in.u8(i++);
        if (c < 0x80) {
            if (!room(c + 1u)) return false;
            out.insert(out.end(), c + 1u, in.u8(i++));
        } else if (c == 0x80) {
            const uint8_t v = in.u8(i);
            const uint32_t k = in.u16(i + 1) + 1u;
            i += 3;
            if (!room(k)) return false;
            out.insert(out.end(), k, v);
        } else {
            const uint32_t n = c - 0x7Fu;
            if (!room(n)) return false;
            for (uint32_t k = 0; k < n; ++k) out.push_back(in.u8(i + k));
            i += n;
        }
    }
    return true;
}

// Appends the output of an LZW coded block: codes most significant bit
// first, 9 bits wide at the start and up to 12; 256 clears the table, 257
// ends the block, and new entries are numbered from 258. Returns an empty
// string, or what is wrong.
std::string expand_lzw(ByteView in, std::vector<uint8_t>& out, size_t most) {
    constexpr uint32_t clear = 256, end = 257, first_free = 258, largest = 4096;
    struct Entry {
        uint16_t prefix;  // the entry this one extends, or itself for a byte
        uint8_t last;     // its last byte
        uint8_t first;    // its first byte
        uint32_t length;
    };
    std::array<Entry, largest> table;
    for (uint32_t b = 0; b < 256; ++b) table[b] = {static_cast<uint16_t>(b), static_cast<uint8_t>(b),
                                                    static_cast<uint8_t>(b), 1};
    uint32_t next = first_free, width = 9;
    int32_t prev = -1;
    uint64_t bit = 0;
    const uint64_t bits = uint64_t{in.size()} * 8;
    // Writes entry e at the end of out.
    auto emit = [&](uint32_t e) {
        const uint32_t n = table[e].length;
        if (out.size() + n > most) return false;
        out.resize(out.size() + n);
        for (uint32_t k = n; k-- > 0; e = table[e].prefix) out[out.size() - n + k] = table[e].last;
        return true;
    };
    auto add = [&](uint32_t prefix, uint8_t byte) {
        if (next < largest) {
            table[next] = {static_cast<uint16_t>(prefix), byte, table[prefix].first, table[prefix].length + 1};
            ++next;
        }
        if (next + 1 >= (1u << width) && width < 12) ++width;
    };
    for (;;) {
        if (bit + width > bits) return "an LZW block without its end code";
        uint32_t code = 0;
        for (uint32_t k = 0; k < width; ++k, ++bit) code = code << 1 | (in.u8(bit / 8) >> (7 - bit % 8) & 1u);
        if (code == end) return {};
        if (code == clear) {
            next = first_free;
            width = 9;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code >= 256) return "a bad LZW code";
            if (!emit(code)) return "more pixels than the picture holds";
        } else if (code < next && code != clear && code != end) {
            if (!emit(code)) return "more pixels than the picture holds";
            add(static_cast<uint32_t>(prev), table[code].first);
        } else if (code == next && next < largest) {
            add(static_cast<uint32_t>(prev), table[static_cast<uint32_t>(prev)].first);
            if (!emit(code)) return "more pixels than the picture holds";
        } else {
            return "a bad LZW code";
        }
        prev = static_cast<int32_t>(code);
    }
}

}  // namespace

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
    }
    const uint64_t total = file.u32(i);
    i += 6;  // the total, and the bytes of a block's output, which the blocks tell anyway
    const uint64_t data_end = i - 2 + total;
    if (total < 2 || data_end > file.size()) return "cut short";
    const size_t want = static_cast<size_t>(padded * p.height);
    std::vector<uint8_t> bottom_up;
    bottom_up.reserve(want);
    while (i < data_end && bottom_up.size() < want) {
        const uint16_t n = file.u16(i);
        const uint8_t type = file.u8(i + 2);
        if (n == 0 || i + 2 + n > data_end) return "cut short";
        const ByteView block = file.sub(i + 3, n - 1u);
        i += 2u + n;
        if (type == stored) {
            if (bottom_up.size() + block.size() > want) return "more pixels than the picture holds";
            bottom_up.insert(bottom_up.end(), block.data(), block.data() + block.size());
        } else if (type == run_length) {
            if (!expand_run_length(block, bottom_up, want)) return "more pixels than the picture holds";
        } else if (type == lzw) {
            if (std::string why = expand_lzw(block, bottom_up, want); !why.empty()) return why;
        } else {
            return "an unknown kind of block";
        }
    }
    if (bottom_up.size() < want) return "cut short";
    p.rows.resize(static_cast<size_t>(row * p.height));
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t* from = bottom_up.data() + padded * (p.height - 1 - y);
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
    return {};
}

}  // namespace ipf
