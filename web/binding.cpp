// The converter for the web page: help-file bytes and the settings in; the
// text (or the HTML page, Markdown or an e-book), the batch-mode next
// heading and a status out, and the text in UTF-8 from the core's code
// pages. Called from JavaScript through the
// functions below; one conversion at a time.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.h>
#include <ipftext.hpp>

#include "archives/archives.h"
#include "markup/zip.h"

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

// A library of several books: their shelf, and the files of its last
// conversion, by name (a file that comes again replaces the one before).
struct Library {
    ipftext_shelf* shelf = nullptr;
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, size_t> at;
    std::vector<std::string> problems;  // what archives held that could not be read
};
Library library;

}  // namespace

extern "C" {

// Converts through the library's C interface, as npm does: settings is an
// ipftext_settings block that the page filled after ipftext_settings_init_size
// (one thread: the page has no others). Returns the ipftext_status.
EMSCRIPTEN_KEEPALIVE int ipf_convert(const uint8_t* file, size_t size, const ipftext_settings* settings) {
    delete last;
    last = new PageSink;
    last_next = 0;
    ipftext_document* document = nullptr;
    if (const ipftext_status s = ipftext_open(file, size, 0, &document); s != IPFTEXT_OK) return s;
    auto write = [](void* sink, const char* data, size_t len) {
        return static_cast<PageSink*>(sink)->write(data, len) ? 0 : 1;
    };
    const ipftext_status s = ipftext_convert(document, settings, write, last, &last_next);
    ipftext_close(document);
    return s;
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

// A library: ipf_library_begin, then ipf_library_add for each book (its
// name, a relative path; searched: a file that a folder held, skipped when
// it is no help file), then ipf_library_convert with an ipftext_settings
// block; its files are then there to read, and ipf_library_zip packs them
// as the last conversion's text. Each returns an ipftext_status.
EMSCRIPTEN_KEEPALIVE int ipf_library_begin() {
    ipftext_shelf_free(library.shelf);
    library = Library{};
    return ipftext_shelf_new(&library.shelf);
}

// The help files of an archive, each a book under the archive's name as a
// folder, as the program's --out-dir takes them.
int add_archive(const std::string& name, const uint8_t* bytes, size_t size) {
    ipf::ArchiveBooks found = ipf::books_of_archive(name, std::string(reinterpret_cast<const char*>(bytes), size));
    for (std::string& why : found.problems) library.problems.push_back(std::move(why));
    for (const auto& [book, data] : found.books) {
        const int status = ipftext_shelf_add(library.shelf, book.c_str(), data.data(), data.size(),
                                             IPFTEXT_OPEN_COPY | IPFTEXT_SHELF_HELP_FILES_ONLY);
        if (status == IPFTEXT_NAME_REFUSED) library.problems.push_back("left out '" + book + "': its name is taken");
        else if (status != IPFTEXT_OK) return status;
    }
    return IPFTEXT_OK;
}

// A book; an archive (by its name, when its bytes are no help file) adds
// the help files it holds.
EMSCRIPTEN_KEEPALIVE int ipf_library_add(const char* name, const uint8_t* bytes, size_t size, int searched) {
    if (ipf::names_an_archive(name) && !ipftext_looks_like_help_file(bytes, size)) {
        try {
            return add_archive(name, bytes, size);
        } catch (const std::bad_alloc&) {
            return IPFTEXT_OUT_OF_MEMORY;
        }
    }
    return ipftext_shelf_add(library.shelf, name, bytes, size,
                             IPFTEXT_OPEN_COPY | (searched ? IPFTEXT_SHELF_HELP_FILES_ONLY : 0u));
}

EMSCRIPTEN_KEEPALIVE size_t ipf_library_book_count() { return ipftext_shelf_book_count(library.shelf); }
EMSCRIPTEN_KEEPALIVE size_t ipf_library_problem_count() { return library.problems.size(); }
EMSCRIPTEN_KEEPALIVE const char* ipf_library_problem(size_t i) { return library.problems[i].c_str(); }

EMSCRIPTEN_KEEPALIVE int ipf_library_convert(const ipftext_settings* settings) {
    library.files.clear();
    library.at.clear();
    auto take = [](void*, uint32_t, const char* name, const void* data, size_t size) {
        std::string bytes(static_cast<const char*>(data), size);
        const auto [at, added] = library.at.try_emplace(name, library.files.size());
        if (added)
            library.files.emplace_back(name, std::move(bytes));
        else
            library.files[at->second].second = std::move(bytes);
        return 0;
    };
    return ipftext_shelf_convert(library.shelf, settings, take, nullptr);
}

// What became of book k: IPFTEXT_BOOK_*.
EMSCRIPTEN_KEEPALIVE uint32_t ipf_library_book_state(uint32_t k) {
    return ipftext_shelf_book_state(library.shelf, k, nullptr);
}

EMSCRIPTEN_KEEPALIVE size_t ipf_library_file_count() { return library.files.size(); }
EMSCRIPTEN_KEEPALIVE const char* ipf_library_file_name(size_t i) { return library.files[i].first.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* ipf_library_file_data(size_t i) { return library.files[i].second.data(); }
EMSCRIPTEN_KEEPALIVE size_t ipf_library_file_size(size_t i) { return library.files[i].second.size(); }

// The library's files as one zip, in the order they came, pictures stored
// (a PNG file is compressed already) and the rest deflated.
EMSCRIPTEN_KEEPALIVE int ipf_library_zip() {
    delete last;
    last = new PageSink;
    try {
        ipf::ZipWriter zip(*last, 6);
        for (const auto& [name, bytes] : library.files) {
            const bool picture = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
            if (!zip.add(name, bytes.data(), bytes.size(), picture)) return IPFTEXT_WRITE_FAILED;
        }
        return zip.finish() ? IPFTEXT_OK : IPFTEXT_WRITE_FAILED;
    } catch (const std::bad_alloc&) {
        return IPFTEXT_OUT_OF_MEMORY;
    }
}

}  // extern "C"
