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
//
// The string need not begin at the start of its buffer: a wrapped line's
// carried word stays where it is, and the next line begins in front of it,
// until the room past the end runs short and the string moves back.
class Line {
public:
    static constexpr size_t slack = 512;
    // Words up to this length are copied with one move of this many bytes.
    static constexpr size_t short_word = 32;

    Line() = default;
    explicit Line(std::string_view s) { append(s.data(), s.size()); }

    size_t size() const { return len_; }
    std::string_view view() const { return {buf_.get() + begin_, len_}; }
    char back() const { return buf_[begin_ + len_ - 1]; }

    void truncate(size_t n) {
        len_ = n;
        if (n == 0) begin_ = 0;
    }
    void push_back(char c) {
        buf_[begin_ + len_++] = c;
        keep_slack();
    }
    void append(const char* p, size_t n) {
        reserve(len_ + n);
        if (n > 0) std::memcpy(raw() + len_, p, n);
        len_ += n;
        keep_slack();
    }
    // For a run of appends made in place: the caller copies bytes to
    // raw() + size() and on, while the length stays within limit() before
    // each copy of at most slack bytes, then sets the new length.
    char* raw() { return buf_.get() + begin_; }
    size_t limit() const { return cap_ - slack - begin_; }
    void set_size(size_t n) {
        len_ = n;
        keep_slack();
    }
    // Copies n bytes, n below slack - short_word, in fixed-size moves of
    // short_word bytes, from a source that can be read that far: short
    // words with one move.
    static void copy_word(char* dst, const char* src, size_t n) {
        std::memcpy(dst, src, short_word);
        if (n > short_word) [[unlikely]]
            copy_long_word(dst, src, n);
    }
    // Pads with spaces up to length n.
    void pad_to(size_t n) {
        if (n <= len_) return;
        reserve(n);
        std::memset(raw() + len_, ' ', n - len_);
        len_ = n;
        keep_slack();
    }
    // Replaces the first `from` bytes with n spaces, keeping the rest: when
    // n is at most from, by beginning the string later.
    void replace_front(size_t from, size_t n) {
        const size_t rest = len_ - from;
        if (n <= from) {
            begin_ += from - n;
        } else {
            reserve(n + rest);
            std::memmove(raw() + n, raw() + from, rest);
        }
        if (n > 0) std::memset(raw(), ' ', n);
        len_ = n + rest;
        keep_slack();
    }

private:
    // The rest of a word longer than short_word: out of the way of the
    // short words' copy, which then holds fewer registers.
    [[gnu::noinline]] static void copy_long_word(char* dst, const char* src, size_t n) {
        for (size_t k = short_word; k < n; k += short_word) std::memcpy(dst + k, src + k, short_word);
    }

    // Lines are short: room for many of them before the string moves back.
    static constexpr size_t least_room = 4096;
    std::unique_ptr<char[]> buf_;
    size_t begin_ = 0;  // where the string begins in buf_
    size_t len_ = 0;
    size_t cap_ = 0;  // bytes of buf_, slack included

    void keep_slack() {
        if (cap_ - begin_ - len_ < slack) make_room(len_);
    }
    void reserve(size_t n) {
        if (cap_ - begin_ < n + slack) make_room(n);
    }
    // Room for n bytes and the slack, from the start of the buffer: the
    // string moves back when that is enough, or to a larger buffer.
    void make_room(size_t n) {
        if (cap_ >= n + slack + least_room / 2) {
            std::memmove(buf_.get(), buf_.get() + begin_, len_);
        } else {
            const size_t cap = cap_ * 2 > n + slack + least_room ? cap_ * 2 : n + slack + least_room;
            std::unique_ptr<char[]> b(new char[cap]);
            if (len_ > 0) std::memcpy(b.get(), buf_.get() + begin_, len_);
            buf_ = std::move(b);
            cap_ = cap;
        }
        begin_ = 0;
    }
};

}  // namespace ipf
