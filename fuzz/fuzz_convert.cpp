// Runs the whole conversion in memory on arbitrary bytes, on one thread and
// on several in tiny chunks, and stops the process at any difference in the
// text, the status or batch mode's next heading: the one-thread run is the
// definition that the parallel rendering must meet on every input. The
// settings, the format and the text's encoding come from bytes 0 to 7,
// which the converter itself never reads; byte 7 also chooses the threads
// and the size of their chunks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ipftext.h>
#include <ipftext.hpp>

#include "markup/formats.h"

namespace {

// The text up to a limit: a damaged file can make far more text than a
// fuzzer has time to read, and its first 64 KiB show a fault. The write
// that goes past the limit is refused, so that every run stops at the same
// byte, however its writes are cut; and writes are small, so that a run
// stops soon after the limit.
constexpr size_t most = size_t{64} << 10;
constexpr uint64_t write_bytes = 4096;

// Keeps the text of the one-thread run.
class KeepingSink : public ipf::Sink {
public:
    std::string text;
    bool write(const char* data, size_t len) override {
        const size_t take = len < most - text.size() ? len : most - text.size();
        text.append(data, take);
        return take == len;
    }
};

// Compares the text of the parallel run with it as it comes.
class ComparingSink : public ipf::Sink {
public:
    explicit ComparingSink(const std::string& expected) : expected_(expected) {}
    size_t size = 0;
    bool differs = false;
    bool write(const char* data, size_t len) override {
        const size_t take = len < most - size ? len : most - size;
        if (size + take > expected_.size() || std::memcmp(expected_.data() + size, data, take) != 0) differs = true;
        size += take;
        return take == len && !differs;
    }

private:
    const std::string& expected_;
};

int keep(void* user, const char* data, size_t len) { return static_cast<KeepingSink*>(user)->write(data, len) ? 0 : 1; }

[[noreturn]] void stop(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One heading through the C interface, against the range of that heading.
void check_one_heading(const uint8_t* data, size_t size, const ipf::Settings& o, uint8_t which) {
    ipftext_document* doc = nullptr;
    if (ipftext_open(data, size, 0, &doc) != IPFTEXT_OK) stop("the bytes did not open");
    const uint32_t count = ipftext_heading_count(doc);
    for (uint32_t h = 0; h < count; ++h) {
        size_t len = 0;
        const char* title = ipftext_heading_title(doc, h, &len);
        if (!title || title[len] != '\0' || ipftext_heading_level(doc, h) > 15) stop("a heading without a title");
    }
    if (count > 0) {
        ipftext_settings s;
        ipftext_settings_init(&s);
        s.width = o.width, s.margin = o.margin, s.blank_lines = static_cast<uint32_t>(o.blank_lines),
        s.expand_links = o.expand_links;
        s.format = static_cast<uint32_t>(o.format);
        s.encoding = o.code_page != 0 ? IPFTEXT_ENCODING_UTF8 : IPFTEXT_ENCODING_FILE;
        if (o.code_page != 0) s.code_page = o.code_page;
        s.line_ends = o.lf_line_ends ? IPFTEXT_LINE_ENDS_LF : IPFTEXT_LINE_ENDS_CRLF;
        const uint32_t h = which % count;
        KeepingSink alone, range;
        const ipftext_status status = ipftext_convert_heading(doc, h, &s, keep, &alone);
        ipf::Settings r = o;
        r.mode = ipf::Mode::range, r.first_heading = h, r.end_heading = h + 1, r.child_continuation = false;
        if (o.format != ipf::Format::text && o.code_page == 0) r.code_page = 850;
        const ipf::Result want = ipf::convert(data, size, r, range, {.threads = 1});
        if (alone.text != range.text || int(status) != int(want.status)) stop("one heading is not its range");
    }
    ipftext_close(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    ipf::Settings o;
    const uint8_t mode = at(0);
    o.mode = ipf::mode_of_number(mode & 3);
    if (mode & 4) o.first_heading = at(5);
    if (mode & 8) o.end_heading = at(6);
    const uint8_t width = at(1);
    o.width = width == 255 ? 4294967295u : width;
    o.margin = at(2) % 16;
    // The high half of byte 2 chooses the text's encoding: the file's own
    // bytes, or UTF-8 from one of these code pages; bit 2 of byte 3, LF
    // line ends.
    static constexpr uint32_t pages[16] = {0, 850, 437, 852, 857, 862, 864, 866, 869, 874, 1250, 1252, 932, 936, 949, 950};
    o.code_page = pages[at(2) >> 4];
    o.blank_lines = ipf::blank_lines_of_number(at(3) % 4);
    o.lf_line_ends = (at(3) & 4) != 0;
    // Bits 3 to 7 of byte 3: a format of the table (text, HTML, Markdown
    // or an e-book).
    o.format = ipf::format_names[(at(3) >> 3) % std::size(ipf::format_names)].format;
    o.expand_links = (at(4) & 1) != 0;
    o.child_continuation = (at(4) & 2) != 0;
    const uint8_t how = at(7);
    const ipf::Tuning many{.threads = 2u + (how & 3u), .chunk_bytes = 1u + (how >> 2) * 16u, .write_bytes = write_bytes};

    KeepingSink one_sink;
    const ipf::Result one = ipf::convert(data, size, o, one_sink, {.threads = 1, .write_bytes = write_bytes});
    ComparingSink many_sink(one_sink.text);
    const ipf::Result parallel = ipf::convert(data, size, o, many_sink, many);
    if (many_sink.differs || many_sink.size != one_sink.text.size() || one.status != parallel.status ||
        one.next != parallel.next) {
        std::fprintf(stderr,
                     "one thread and %u threads in chunks of %llu differ: %s; status %d and %d, next %u and %u, "
                     "%zu bytes and %zu\n",
                     many.threads, static_cast<unsigned long long>(many.chunk_bytes),
                     many_sink.differs ? "the text differs within the first bytes compared" : "the text agrees",
                     static_cast<int>(one.status), static_cast<int>(parallel.status), one.next, parallel.next,
                     one_sink.text.size(), many_sink.size);
        std::abort();
    }
    check_one_heading(data, size, o, at(5));
    return 0;
}
