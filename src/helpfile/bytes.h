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

    // The 16-bit values from off on, at most count of them: those that the
    // window holds in full.
    class U16s;
    U16s u16s(uint64_t off, uint32_t count) const;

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

// A run of 16-bit values, checked against its window once, when made, and
// then read by index without a test.
class ByteView::U16s {
public:
    uint32_t size() const { return count_; }
    // Value j, for j below size().
    uint16_t operator[](uint32_t j) const {
        return static_cast<uint16_t>(data_[2 * size_t{j}] | data_[2 * size_t{j} + 1] << 8);
    }
    // Whether every value is below bound.
    bool all_below(uint32_t bound) const {
        // The largest value, without an early exit: a loop that vectorizes.
        uint32_t most = 0;
        for (uint32_t j = 0; j < count_; ++j) {
            const uint32_t v = (*this)[j];
            most = v > most ? v : most;
        }
        return count_ == 0 || most < bound;
    }

private:
    friend class ByteView;
    U16s(const uint8_t* data, uint32_t count) : data_(data), count_(count) {}
    const uint8_t* data_;
    uint32_t count_;
};

inline ByteView::U16s ByteView::u16s(uint64_t off, uint32_t count) const {
    const uint64_t held = off < size_ ? (size_ - off) / 2 : 0;
    if (held < count) count = static_cast<uint32_t>(held);
    return {count > 0 ? data_ + off : nullptr, count};
}

}  // namespace ipf
