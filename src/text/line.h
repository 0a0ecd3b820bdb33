// The line that the section decoder assembles and the line writer finishes.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace ipf {

// A growable byte string that, once anything is appended, always keeps
// `slack` bytes of room past its end, so that a word (at most 254 bytes)
// can be copied in with one fixed-size move whatever its length, and a
// space added, without a test. A line takes no memory until its first
// append (a call that only plans never builds one); until then only size()
// and truncate() may be used.
class Line {
public:
    static constexpr size_t slack = 512;
    // Words up to this length are copied with one move of this many bytes.
    static constexpr size_t short_word = 32;

    Line() = default;
    explicit Line(std::string_view s) { append(s.data(), s.size()); }

    size_t size() const { return len_; }
    std::string_view view() const { return {buf_.get(), len_}; }
    char back() const { return buf_[len_ - 1]; }

    void pop_back() { --len_; }
    void truncate(size_t n) { len_ = n; }
    void push_back(char c) {
        buf_[len_++] = c;
        keep_slack();
    }
    void append(const char* p, size_t n) {
        reserve(len_ + n);
        if (n > 0) std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
        keep_slack();
    }
    // For a run of appends made in place: the caller copies bytes to
    // raw() + size() and on, while the length stays within limit() before
    // each copy of at most slack bytes, then sets the new length.
    char* raw() { return buf_.get(); }
    size_t limit() const { return cap_ - slack; }
    void set_size(size_t n) {
        len_ = n;
        keep_slack();
    }
    // Copies n bytes, n at most slack, from a source that has at least
    // short_word readable bytes: short words with one fixed-size move.
    static void copy_word(char* dst, const char* src, size_t n) {
        if (n <= short_word)
            std::memcpy(dst, src, short_word);
        else
            std::memcpy(dst, src, n);
    }
    // Pads with spaces up to length n.
    void pad_to(size_t n) {
        if (n <= len_) return;
        reserve(n);
        std::memset(buf_.get() + len_, ' ', n - len_);
        len_ = n;
        keep_slack();
    }
    // Replaces the first `from` bytes with n spaces, keeping the rest.
    void replace_front(size_t from, size_t n) {
        size_t rest = len_ - from;
        reserve(n + rest);
        std::memmove(buf_.get() + n, buf_.get() + from, rest);
        std::memset(buf_.get(), ' ', n);
        len_ = n + rest;
        keep_slack();
    }

private:
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    size_t cap_ = 0;  // bytes of buf_, slack included

    void keep_slack() {
        if (cap_ - len_ < slack) grow(len_);
    }
    void reserve(size_t n) {
        if (cap_ < n + slack) grow(n);
    }
    void grow(size_t n) {
        size_t cap = cap_ * 2 > n + slack ? cap_ * 2 : n + slack;
        std::unique_ptr<char[]> b(new char[cap]);
        if (len_ > 0) std::memcpy(b.get(), buf_.get(), len_);
        buf_ = std::move(b);
        cap_ = cap;
    }
};

}  // namespace ipf
