// The converter for the web page: help-file bytes and the settings in; the
// text (or the HTML page, or Markdown), the batch-mode next heading and a
// status out, and the text in UTF-8 from the core's code pages. Called from JavaScript through the
// functions below; one conversion at a time.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

namespace {

// Reports, every few megabytes of text, how much is written so far.
EM_JS(void, report_progress, (double bytes), {
    if (typeof ipftextProgress === "function") ipftextProgress(bytes);
});

// Gathers the text in pieces of a few megabytes, which JavaScript copies
// out one after the other: a string that doubled as it grew, or one piece
// joined from them, would copy the text once more in the module's memory,
// and make it grow by as much.
class PageSink : public ipf::Sink {
public:
    bool write(const char* data, size_t len) override {
        const size_t before = size_;
        if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < len) {
            pieces_.emplace_back();
            pieces_.back().reserve(len > piece_bytes ? len : piece_bytes);
        }
        pieces_.back().append(data, len);
        size_ += len;
        if (before >> 22 != size_ >> 22) report_progress(static_cast<double>(size_));
        return true;
    }
    size_t size() const { return size_; }
    const std::vector<std::string>& pieces() const { return pieces_; }

private:
    static constexpr size_t piece_bytes = size_t{8} << 20;
    std::vector<std::string> pieces_;
    size_t size_ = 0;
};

PageSink* last = nullptr;
uint32_t last_next = 0;

}  // namespace

extern "C" {

// settings: the mode, the first heading, the end of the range, the width,
// the margin, the blank-line policy, link expansion (1), child continuation (1),
// then the format (0 text, 1 HTML, 2 Markdown, 3 an EPUB e-book) and the
// code page of all but text (4294967295: the one the file names). Returns the status: 0 done, 1 margin too wide, 2 output
// refused, 3 out of memory, 4 an internal failure (the values of
// ipf::Status).
EMSCRIPTEN_KEEPALIVE int ipf_convert(const uint8_t* file, size_t size, const uint32_t* settings) {
    delete last;
    last = new PageSink;
    ipf::Settings s;
    s.mode = ipf::mode_of_number(settings[0]);
    s.first_heading = settings[1];
    s.end_heading = settings[2];
    s.width = settings[3];
    s.margin = settings[4];
    s.blank_lines = ipf::blank_lines_of_number(settings[5]);
    s.expand_links = settings[6] == 1;
    s.child_continuation = settings[7] == 1;
    s.format = static_cast<ipf::Format>(settings[8]);
    if (s.format != ipf::Format::text) s.code_page = settings[9];
    const ipf::Result r = ipf::convert(file, size, s, *last, {.threads = 1});
    last_next = r.next;
    return static_cast<int>(r.status);
}

// The text of the last conversion in UTF-8, decoded from the code page, in
// place of it; the same status values.
EMSCRIPTEN_KEEPALIVE int ipf_recode(uint32_t code_page) {
    if (!last) return static_cast<int>(ipf::Status::failed);
    PageSink* utf8 = new PageSink;
    const std::vector<std::string_view> pieces(last->pieces().begin(), last->pieces().end());
    const ipf::Status s = ipf::recode(pieces.data(), pieces.size(), code_page, false, *utf8);
    delete last;
    last = utf8;
    return static_cast<int>(s);
}

// The text of the last conversion: its size, and its pieces in order.
EMSCRIPTEN_KEEPALIVE size_t ipf_text_size() { return last ? last->size() : 0; }
EMSCRIPTEN_KEEPALIVE size_t ipf_piece_count() { return last ? last->pieces().size() : 0; }
EMSCRIPTEN_KEEPALIVE const char* ipf_piece(size_t i) { return last->pieces()[i].data(); }
EMSCRIPTEN_KEEPALIVE size_t ipf_piece_size(size_t i) { return last->pieces()[i].size(); }
EMSCRIPTEN_KEEPALIVE uint32_t ipf_next() { return last_next; }

EMSCRIPTEN_KEEPALIVE void ipf_release() {
    delete last;
    last = nullptr;
}

EMSCRIPTEN_KEEPALIVE int ipf_looks_like_help_file(const uint8_t* file, size_t size) {
    return ipf::looks_like_help_file(file, size) ? 1 : 0;
}

// The code page that the help file names, where the core knows it; else 850.
EMSCRIPTEN_KEEPALIVE uint32_t ipf_file_code_page(const uint8_t* file, size_t size) {
    return ipf::file_code_page(file, size);
}

EMSCRIPTEN_KEEPALIVE int ipf_tables_inside_file(const uint8_t* file, size_t size) {
    return ipf::tables_inside_file(file, size) ? 1 : 0;
}

}  // extern "C"
