// The help files of an archive for npm's convertShelf: the archive's bytes
// in, its books (each named below the archive's name) and what could not
// be read out, until the next archive is opened.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "archives/archives.h"

namespace {

ipf::ArchiveBooks opened;

}  // namespace

extern "C" {

// The books of the archive of this name and bytes: their count.
EMSCRIPTEN_KEEPALIVE size_t ipf_archive_open(const char* name, const uint8_t* bytes, size_t size) {
    opened = ipf::books_of_archive(name, std::string(reinterpret_cast<const char*>(bytes), size));
    return opened.books.size();
}
EMSCRIPTEN_KEEPALIVE const char* ipf_archive_book_name(size_t i) { return opened.books[i].first.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* ipf_archive_book_data(size_t i) { return opened.books[i].second.data(); }
EMSCRIPTEN_KEEPALIVE size_t ipf_archive_book_size(size_t i) { return opened.books[i].second.size(); }
EMSCRIPTEN_KEEPALIVE size_t ipf_archive_problem_count() { return opened.problems.size(); }
EMSCRIPTEN_KEEPALIVE const char* ipf_archive_problem(size_t i) { return opened.problems[i].c_str(); }
EMSCRIPTEN_KEEPALIVE void ipf_archive_close() { opened = {}; }

}
