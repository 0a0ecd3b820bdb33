// The library page of a shelf in HTML: every book by its title, grouped
// by folder, with its size and its count of headings, and a search of every
// heading of every book that works opened from the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ipf {

struct LibraryBook {
    std::string title;     // in UTF-8
    std::string relative;  // the help file's place under the library, with '/'
    std::string page;      // its page's URL, relative to the library page
    uint64_t size = 0;     // of the help file, in bytes
    uint32_t headings = 0;
    std::string language = {};  // of its text, as the page's lang says
};

// The page, in the order given (the books sorted by path, so that a folder's
// books stand together).
std::string library_page(const std::vector<LibraryBook>& books);

// The pages that a library page of this program lists, their URLs as
// library_page wrote them; none when the page is not one of this
// program's.
std::optional<std::vector<std::string>> pages_of_library(std::string_view page);

}  // namespace ipf
