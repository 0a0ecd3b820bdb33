// The library's search index, in parts that the library page loads as a
// query needs them, so that a shelf of thousands of books opens at once:
//
//   search.js           the table of parts, which the page loads as it opens:
//                       the count of words and headings, and the first word
//                       and the first heading of each part
//   search/words.js     every distinct word of every heading's text and title,
//                       each heading's title length (for the ranking), and
//                       every book with the pages of its copies
//   search/wN.js        the headings of a run of words: for each word, those
//                       whose text holds it and those whose title does
//   search/hN.js        a run of headings: book, id, title and snippet
//
// Each part is a script that hands its data to IPFTEXT_PART(name, data),
// which the page's script defines; loaded by a <script> element, it works
// from the disk, where a page may not fetch a file. A list of headings is
// given as differences: the first number, then each after the one before.
// Books whose index would be the same (copies of one help file) are
// indexed once, with the pages of every copy.
#pragma once

#include <string>
#include <vector>

#include "markup/search_entries.h"

namespace ipf {

// A book of the index.
struct SearchBook {
    std::string title;  // in UTF-8
    std::string page;   // the page's URL, relative to the library page
    std::vector<SearchEntry> entries;
};

// A file of the index: its name, relative to the library page, and bytes.
struct SearchFile {
    std::string name;
    std::string bytes;
};

// The table of parts and the folder of the parts, beside the library page.
inline constexpr const char* search_index_name = "search.js";
inline constexpr const char* search_parts_folder = "search";

// About how many bytes a part of words or of headings holds: one word's
// or one heading's list may make it larger.
struct SearchPartSizes {
    size_t words = 16 * 1024;
    size_t headings = 32 * 1024;
};

// The index's files, the table first, with the books in the order given.
std::vector<SearchFile> search_files(const std::vector<SearchBook>& books, const SearchPartSizes& sizes = {});

}  // namespace ipf
