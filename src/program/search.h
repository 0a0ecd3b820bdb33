// The library's search: what it knows of each heading of the pages of an
// archive, gathered from the HTML as it is written, and the script file
// that the library page loads it from.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <ipftext.hpp>

namespace ipf {

// A heading of a page as the search finds it.
struct SearchEntry {
    std::string id;       // its id on the page
    std::string title;    // in UTF-8
    std::string snippet;  // the start of its text
    std::string words;    // the distinct words of its title and text, Latin letters in lower case, space-separated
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
    void text(char c);
    void word_ends();

    std::vector<SearchEntry> entries_;
    bool in_tag_ = false;
    std::string tag_;      // the tag being read, without its brackets
    std::string entity_;   // a character reference being read, after its &
    bool in_entity_ = false;
    int skipping_ = 0;     // inside nav, style, title or the index: their text is not searched
    bool in_title_ = false;  // inside the heading element
    std::string word_;
    std::unordered_set<std::string> seen_;  // the words of the entry so far, for the distinct ones
};

// The script that holds the search index of a library: books (title and
// page) and their headings.
struct SearchBook {
    std::string title;  // UTF-8, as the page's <title> has it (HTML-escaped)
    std::string page;   // the page's URL, relative to the library page
    std::vector<SearchEntry> entries;
};
std::string search_script(const std::vector<SearchBook>& books);

// A query of the search, as the library page's script runs it, here for the
// tests: the words of a query, Latin letters in lower case.
std::string search_words_of(const std::string& text);

}  // namespace ipf
