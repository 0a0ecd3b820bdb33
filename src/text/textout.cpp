#include "text/textout.h"

#include <cstring>

namespace ipf {

// The buffer holds at least a CR LF pair, and has room past its end for
// what a copy in fixed-size pieces writes beyond the bytes it copies.
TextOut::TextOut(Sink& sink, size_t buffer_size)
    : sink_(sink), cap_(buffer_size > 2 ? buffer_size : 2), buf_(new char[cap_ + overread]) {}

void TextOut::copy(const char* p, size_t n) {
    while (n > 0) {
        if (used_ == cap_) flush();
        size_t room = cap_ - used_;
        size_t k = n < room ? n : room;
        std::memcpy(buf_.get() + used_, p, k);
        used_ += k;
        p += k;
        n -= k;
    }
}

void TextOut::put(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lf) {
            copy(p, static_cast<size_t>(end - p));
            return;
        }
        copy(p, static_cast<size_t>(lf - p));
        copy("\r\n", 2);
        p = lf + 1;
    }
}

void TextOut::line(std::string_view s) {
    // The common case: a line without LF bytes that fits the buffer with its
    // line break.
    if (fits_with_line_break(s.size()) && (!scan_lines_ || s.empty() || !std::memchr(s.data(), '\n', s.size()))) {
        if (!s.empty()) std::memcpy(buf_.get() + used_, s.data(), s.size());
        used_ += s.size();
        buf_[used_++] = '\r';
        buf_[used_++] = '\n';
        return;
    }
    put(s);
    copy("\r\n", 2);
}

void TextOut::flush() {
    if (used_ == 0) return;
    size_t n = used_;
    used_ = 0;
    hand_over(buf_.get(), n);
}

// A sink that throws has failed like one that returns false: the run stops,
// and no exception reaches the threads that render.
void TextOut::hand_over(const char* data, size_t len) {
    if (failed()) return;
    try {
        if (!sink_.write(data, len)) failed_ = true;
    } catch (...) {
        failed_ = true;
    }
}

}  // namespace ipf

namespace ipf {

void TextOut::pass(const char* data, size_t len) {
    // Small pieces join the buffer; large ones go to the sink as they are.
    if (len <= cap_ - used_ && len < (size_t{64} << 10)) {
        std::memcpy(buf_.get() + used_, data, len);
        used_ += len;
        return;
    }
    flush();
    hand_over(data, len);
}

}  // namespace ipf
