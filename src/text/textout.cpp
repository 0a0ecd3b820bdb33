#include "text/textout.h"

#include <cstring>

namespace ipf {

TextOut::TextOut(ByteSink& sink, size_t buffer_size) : sink_(sink), limit_(buffer_size > 0 ? buffer_size : 1) {
    buf_.reserve(limit_ + 2);
}

void TextOut::put(std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = lf ? lf : end;
        // Copy the stretch up to the next LF, in pieces that keep the
        // buffer within its size.
        while (p < stop) {
            size_t room = limit_ > buf_.size() ? limit_ - buf_.size() : 0;
            if (room == 0) {
                flush();
                room = limit_;
            }
            size_t n = static_cast<size_t>(stop - p) < room ? static_cast<size_t>(stop - p) : room;
            buf_.append(p, n);
            p += n;
        }
        if (lf) {
            buf_.append("\r\n", 2);
            ++p;
            if (buf_.size() >= limit_) flush();
        }
    }
}

void TextOut::flush() {
    if (buf_.empty()) return;
    sink_.write(buf_.data(), buf_.size());
    buf_.clear();
}

}  // namespace ipf
