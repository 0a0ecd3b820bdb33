// The output stream: every line break is stored as CR LF.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <ipftext.hpp>

namespace ipf {

// Collects bytes in memory: for tests, the fuzz target and the benchmark.
class StringSink : public Sink {
public:
    std::string bytes;
    bool write(const char* data, size_t len) override {
        bytes.append(data, len);
        return true;
    }
};

// The text written to the output file. It behaves as a text-mode stream:
// every LF byte that passes through it, whether a line end of ours or a
// byte of a dictionary word, is stored as CR LF; no other byte changes.
// Bytes are gathered in a large buffer and handed to the sink in bulk.
// Once the sink has refused bytes, everything after them is dropped.
class TextOut {
public:
    explicit TextOut(Sink& sink, size_t buffer_size = size_t{1} << 20);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(std::string_view s);
    // One line and its line break.
    void line(std::string_view s);
    // The same for a line followed in memory by at least overread bytes
    // that may be read: a line of the usual widths is copied in one move of
    // a fixed size, the same for every such line, so that how long it is
    // costs no guess.
    static constexpr size_t overread = 96;
    void line_with_room_after(std::string_view s) {
        if (s.size() <= overread && !scan_lines_ && fits_with_line_break(s.size())) {
            char* to = buf_.get() + used_;
            std::memcpy(to, s.data(), overread);
            to[s.size()] = '\r';
            to[s.size() + 1] = '\n';
            used_ += s.size() + 2;
            return;
        }
        line(s);
    }
    // Promises that no line handed to line() holds an LF byte, so that
    // lines are copied without being scanned for one.
    void lines_hold_no_lf() { scan_lines_ = false; }
    // Hands everything buffered to the sink.
    void flush();
    // Hands over bytes that are already text as stored, CR LF included:
    // what another TextOut gathered.
    void pass(const char* data, size_t len);
    // Whether the sink has refused bytes.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

private:
    Sink& sink_;
    // Set by whichever thread writes, read by the one that plans.
    std::atomic<bool> failed_{false};
    size_t cap_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
    bool scan_lines_ = true;

    // Whether n bytes and a line break fit in the buffer.
    bool fits_with_line_break(size_t n) const { return cap_ - used_ >= n + 2; }
    // Copies bytes that hold no LF.
    void copy(const char* p, size_t n);
    // Gives bytes to the sink, unless it has failed.
    void hand_over(const char* data, size_t len);
};

}  // namespace ipf
