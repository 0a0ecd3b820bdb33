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
//   search/hN.js        a run of headings: book, id, title and snippet, and
//                       the other books that hold the heading as it is
//
// Each part is a script that hands its data to IPFTEXT_PART(name, data),
// which the page's script defines; loaded by a <script> element, it works
// from the disk, where a page may not fetch a file. A list of headings is
// given as differences: the first number, then each after the one before.
// Books whose index would be the same (copies of one help file) are
// indexed once, with the pages of every copy; a heading that another book
// of the same title holds as it is (the same id, title, start and words,
// in editions that differ elsewhere) is indexed once, with both books.
#pragma once

#include <string>
#include <vector>

#include "markup/search_entries.h"

namespace ipf {

// The words of each of a list of headings, heading after heading: each
// heading's words end where its end says.
struct HeadingWords {
    std::vector<uint32_t> words;
    std::vector<uint32_t> ends;  // of each heading, in words
    bool operator==(const HeadingWords&) const = default;
};

// A book of the index, and what the index needs of it: made by
// search_book on the thread that wrote its page, so that the index is
// quickly made of many.
struct SearchBook {
    std::string title;  // in UTF-8
    std::string page;   // the page's URL, relative to the library page
    std::vector<SearchEntry> entries;
    uint64_t hash = 0;                   // of title and entries
    std::string words;                   // its distinct words, each followed by a space
    HeadingWords in_text;                // the words of its headings' text (numbered in the book)
    HeadingWords in_title;               // of their titles
    std::vector<uint32_t> title_lengths; // each heading's title, in the script's UTF-16 units
};
SearchBook search_book(std::string title, std::string page, std::vector<SearchEntry> entries);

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
    size_t words = 64 * 1024;
    size_t headings = 64 * 1024;
};

// The index's files, the table first, with the books in the order given,
// made on up to `workers` threads.
std::vector<SearchFile> search_files(const std::vector<SearchBook>& books, size_t workers,
                                     const SearchPartSizes& sizes = {});

}  // namespace ipf
