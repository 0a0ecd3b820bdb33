// The library's search: what it knows of each heading of the pages of an
// archive, gathered from the HTML as it is written, and the script file
// that the library page loads it from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

namespace ipf {

// A heading of a page as the search finds it.
struct SearchEntry {
    std::string id;       // its id on the page
    std::string title;    // in UTF-8
    std::string snippet;  // the start of its text
    std::string words;    // the distinct words of its title and text, in small letters, space-separated
};

// Reads an HTML page of this program's as it is written, byte by byte, and
// keeps its headings and footnotes with their words; the contents and the
// index are left out.
class SearchCollector final : public Sink {
public:
    bool write(const char* data, size_t len) override;
    // The headings, once the page is written.
    std::vector<SearchEntry> take();

private:
    void tag_ends();
    // Text of the page, outside tags and character references.
    void text(const char* p, size_t n);
    void word_ends();

    std::vector<SearchEntry> entries_;
    bool in_tag_ = false;
    std::string tag_;      // the tag being read, without its brackets
    std::string entity_;   // a character reference being read, after its &
    bool in_entity_ = false;
    int skipping_ = 0;     // inside nav, style, title or the index: their text is not searched
    bool in_title_ = false;  // inside the heading element
    bool in_navigation_line_ = false;  // inside a line of the page's own, not searched
    int term_depth_ = 0;  // spans open inside a definition's term, from its own
    std::string word_;
    std::string all_words_;  // the entry's words so far, each followed by a space
    // The distinct words of all_words_ into the entry's words.
    void entry_ends();
    std::vector<std::string_view> slots_;  // a hash table of the distinct words
};

// The script that holds the search index of a library: every book's title
// and page, and its headings as headings_json wrote them, in the order
// given.
struct SearchBook {
    std::string title;     // in UTF-8
    std::string page;      // the page's URL, relative to the library page
    std::string headings;  // headings_json of its entries
};
// A book's headings as the script holds them: a JSON array of [id, title,
// snippet, words]. Made for each book as soon as its page is written, on
// the thread that wrote it.
std::string headings_json(const std::vector<SearchEntry>& entries);
std::string search_script(const std::vector<SearchBook>& books);

// A query of the search, as the library page's script runs it, here for the
// tests: the words of a query, in small letters (Latin, Greek, Cyrillic).
std::string search_words_of(const std::string& text);

}  // namespace ipf
