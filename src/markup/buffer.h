// The bytes that an HTML or Markdown writer gathers.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace ipf {

// A growable byte string that keeps `slack` bytes of room past its end once
// anything is in it, so that a short word goes in with one fixed-size move.
class MarkupBuffer {
public:
    static constexpr size_t slack = 64;
    // Words up to this length are copied with one move of this many bytes.
    static constexpr size_t short_word = 32;

    MarkupBuffer() = default;
    MarkupBuffer(MarkupBuffer&& o) noexcept
        : buf_(std::move(o.buf_)), len_(std::exchange(o.len_, 0)), cap_(std::exchange(o.cap_, 0)) {}
    MarkupBuffer& operator=(MarkupBuffer&& o) noexcept {
        buf_ = std::move(o.buf_);
        len_ = std::exchange(o.len_, 0);
        cap_ = std::exchange(o.cap_, 0);
        return *this;
    }

    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return buf_.get(); }
    std::string_view view(size_t from = 0) const { return {buf_.get() + from, len_ - from}; }
    char operator[](size_t i) const { return buf_[i]; }
    size_t find(char c, size_t from) const {
        const void* p = from < len_ ? std::memchr(buf_.get() + from, c, len_ - from) : nullptr;
        return p ? static_cast<size_t>(static_cast<const char*>(p) - buf_.get()) : std::string_view::npos;
    }

    void clear() { len_ = 0; }
    void reserve(size_t n) {
        if (cap_ < n + slack) grow(n);
    }
    MarkupBuffer& operator+=(char c) {
        reserve(len_ + 1);
        buf_[len_++] = c;
        return *this;
    }
    MarkupBuffer& operator+=(std::string_view s) {
        reserve(len_ + s.size());
        if (!s.empty()) std::memcpy(buf_.get() + len_, s.data(), s.size());
        len_ += s.size();
        return *this;
    }
    void append(size_t n, char c) {
        reserve(len_ + n);
        std::memset(buf_.get() + len_, c, n);
        len_ += n;
    }
    // A word from a source that has short_word readable bytes from its
    // start on, whatever its length.
    void append_word(std::string_view w) {
        if (w.size() > short_word) {
            *this += w;
            return;
        }
        reserve(len_ + short_word);
        std::memcpy(buf_.get() + len_, w.data(), short_word);
        len_ += w.size();
    }
    void insert(size_t at, char c) {
        reserve(len_ + 1);
        std::memmove(buf_.get() + at + 1, buf_.get() + at, len_ - at);
        buf_[at] = c;
        ++len_;
    }
    void erase(size_t at, size_t n) {
        std::memmove(buf_.get() + at, buf_.get() + at + n, len_ - at - n);
        len_ -= n;
    }
    void truncate(size_t n) { len_ = n; }

private:
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    size_t cap_ = 0;  // bytes of buf_, slack included

    void grow(size_t n) {
        const size_t cap = cap_ * 2 > n + slack ? cap_ * 2 : n + slack;
        std::unique_ptr<char[]> b(new char[cap]);
        if (len_ > 0) std::memcpy(b.get(), buf_.get(), len_);
        buf_ = std::move(b);
        cap_ = cap;
    }
};

}  // namespace ipf
