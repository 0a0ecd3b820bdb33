// The growable byte strings that the writers build their text in: the
// line that the section decoder assembles, and the pages' text.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace ipf {

// A growable byte string that, once anything is appended, always keeps
// `slack` bytes of room past its end, so that a word can be copied in with
// one fixed-size move whatever its length, and a character added, without
// a test. It takes no memory until its first append; until then only
// size(), empty(), view() and truncate() may be used.
//
// The string need not begin at the start of its buffer: a wrapped line's
// carried word stays where it is, and the next line begins in front of it
// (replace_front), until the room past the end runs short and the string
// moves back.
template <size_t Slack>
class SlackBuffer {
public:
    static constexpr size_t slack = Slack;
    // Words up to this length are copied with one move of this many bytes.
    static constexpr size_t short_word = 32;
    static_assert(slack >= short_word);

    SlackBuffer() = default;
    explicit SlackBuffer(std::string_view s) { *this += s; }
    SlackBuffer(SlackBuffer&& o) noexcept
        : buf_(std::move(o.buf_)),
          begin_(std::exchange(o.begin_, 0)),
          len_(std::exchange(o.len_, 0)),
          cap_(std::exchange(o.cap_, 0)) {}
    SlackBuffer& operator=(SlackBuffer&& o) noexcept {
        buf_ = std::move(o.buf_);
        begin_ = std::exchange(o.begin_, 0);
        len_ = std::exchange(o.len_, 0);
        cap_ = std::exchange(o.cap_, 0);
        return *this;
    }

    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return buf_.get() + begin_; }
    std::string_view view(size_t from = 0) const { return {data() + from, len_ - from}; }
    char operator[](size_t i) const { return buf_[begin_ + i]; }
    char back() const { return buf_[begin_ + len_ - 1]; }
    // The first position from `from` on that holds c, or npos.
    size_t find(char c, size_t from) const {
        const void* p = from < len_ ? std::memchr(data() + from, c, len_ - from) : nullptr;
        return p ? static_cast<size_t>(static_cast<const char*>(p) - data()) : std::string_view::npos;
    }

    void clear() { truncate(0); }
    void truncate(size_t n) {
        len_ = n;
        if (n == 0) begin_ = 0;
    }
    // Room for n bytes and the slack.
    void reserve(size_t n) {
        if (cap_ - begin_ < n + slack) make_room(n);
    }
    // Called for nearly every word of a page: inlined wherever it is, or
    // the compiler's budget for a large reader can leave it a call.
    [[gnu::always_inline]] void push_back(char c) {
        reserve(len_ + 1);
        buf_[begin_ + len_++] = c;
    }
    [[gnu::always_inline]] SlackBuffer& operator+=(char c) {
        push_back(c);
        return *this;
    }
    void append(const char* p, size_t n) {
        reserve(len_ + n);
        if (n > 0) std::memcpy(raw() + len_, p, n);
        len_ += n;
    }
    SlackBuffer& operator+=(std::string_view s) {
        append(s.data(), s.size());
        return *this;
    }
    void append(size_t n, char c) {
        reserve(len_ + n);
        std::memset(raw() + len_, c, n);
        len_ += n;
    }
    // Pads with spaces up to length n.
    void pad_to(size_t n) {
        if (n > len_) append(n - len_, ' ');
    }
    // A word from a source that has short_word readable bytes from its
    // start on, whatever its length.
    void append_word(std::string_view w) {
        if (w.size() > short_word) {
            *this += w;
            return;
        }
        reserve(len_ + short_word);
        std::memcpy(raw() + len_, w.data(), short_word);
        len_ += w.size();
    }
    void insert(size_t at, char c) {
        reserve(len_ + 1);
        std::memmove(raw() + at + 1, raw() + at, len_ - at);
        raw()[at] = c;
        ++len_;
    }
    void erase(size_t at, size_t n) {
        std::memmove(raw() + at, raw() + at + n, len_ - at - n);
        len_ -= n;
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
        reserve(len_);
    }

    // For a run of appends made in place: the caller copies bytes to
    // raw() + size() and on, while the length stays within limit() before
    // each copy of at most slack bytes, then sets the new length.
    char* raw() { return buf_.get() + begin_; }
    size_t limit() const { return cap_ - slack - begin_; }
    void set_size(size_t n) {
        len_ = n;
        reserve(len_);
    }
    // Copies n bytes, n below slack - short_word, in fixed-size moves of
    // short_word bytes, from a source that can be read that far: short
    // words with one move.
    static void copy_word(char* dst, const char* src, size_t n) {
        std::memcpy(dst, src, short_word);
        if (n > short_word) [[unlikely]]
            copy_long_word(dst, src, n);
    }

private:
    // The rest of a word longer than short_word: out of the way of the
    // short words' copy, which then holds fewer registers.
    [[gnu::noinline]] static void copy_long_word(char* dst, const char* src, size_t n) {
        for (size_t k = short_word; k < n; k += short_word) std::memcpy(dst + k, src + k, short_word);
    }

    // Room for many short lines before the string moves back.
    static constexpr size_t least_room = 4096;
    std::unique_ptr<char[]> buf_;
    size_t begin_ = 0;  // where the string begins in buf_
    size_t len_ = 0;
    size_t cap_ = 0;  // bytes of buf_, slack included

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

// The line that the section decoder assembles and the line writer
// finishes: a word of the dictionary is at most 254 bytes, and goes in
// with its space in fixed-size moves.
using Line = SlackBuffer<512>;

// The text of a page, or of part of one.
using MarkupBuffer = SlackBuffer<64>;

}  // namespace ipf
