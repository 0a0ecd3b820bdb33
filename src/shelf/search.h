// The library's search index: every book's title, page and search entries
// (markup/search_entries.h), as the script file that the library page
// loads.
#pragma once

#include <string>
#include <vector>

#include "markup/search_entries.h"

namespace ipf {

// A book of the index.
struct SearchBook {
    std::string title;     // in UTF-8
    std::string page;      // the page's URL, relative to the library page
    std::string headings;  // headings_json of its entries
};
// A book's headings as the script holds them: a JSON array of [id, title,
// snippet, words]. Made for each book as soon as its page is written, on
// the thread that wrote it.
std::string headings_json(const std::vector<SearchEntry>& entries);
// The script, with the books in the order given.
std::string search_script(const std::vector<SearchBook>& books);

}  // namespace ipf
