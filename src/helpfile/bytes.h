// The one reader for help-file bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipf {

// A window on untrusted bytes. Every read is bounds-checked: a byte outside
// the window reads as 0, exactly as if the window were a zero-filled buffer
// that a short read left partly empty. Offsets are 64-bit so that a 32-bit
// field plus a 32-bit index can never wrap back into the window.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

    uint8_t u8(uint64_t off) const { return off < size_ ? data_[off] : 0; }
    uint16_t u16(uint64_t off) const {
        return static_cast<uint16_t>(u8(off) | u8(off + 1) << 8);
    }
    uint32_t u32(uint64_t off) const {
        return u8(off) | uint32_t{u8(off + 1)} << 8 | uint32_t{u8(off + 2)} << 16 |
               uint32_t{u8(off + 3)} << 24;
    }

    // Whether each of the count 16-bit values from off on is below bound;
    // values past the window read as 0.
    bool u16s_below(uint64_t off, uint32_t count, uint32_t bound) const {
        const uint64_t end = off + 2 * uint64_t{count};
        uint64_t at = off;
        if (off < size_ && end <= size_) {
            // The largest value, without an early exit: a loop that vectorizes.
            uint32_t most = 0;
            for (const uint8_t* p = data_ + off; at < end; at += 2, p += 2) {
                const uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8);
                most = v > most ? v : most;
            }
            return count == 0 || most < bound;
        }
        for (; at < end; at += 2)
            if (u16(at) >= bound) return false;
        return true;
    }

    // The part of this window that lies in [off, off + len); what lies
    // beyond the window is left out, and so reads as 0 from the result.
    ByteView sub(uint64_t off, uint64_t len) const {
        if (off >= size_) return {};
        uint64_t room = size_ - off;
        return {data_ + off, static_cast<size_t>(len < room ? len : room)};
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ipf
