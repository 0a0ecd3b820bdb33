// A help file as one HTML page, one Markdown document or one EPUB e-book.
#pragma once

#include <cstdint>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "markup/search_entries.h"
#include "parallel/threads.h"

namespace ipf {

// Writes the page that settings.format asks for, its pictures as entries of
// the side output when the settings ask for files and one is given. The
// headings and orphan sections are those that the text conversion would write; a large file
// renders on several threads, with the same bytes. Text goes to the sink
// in pieces of about gather bytes. A page (not an e-book) written whole
// fills search, when given, with its search entries. May throw
// std::bad_alloc.
Result write_page(const Document& doc, const Settings& settings, Sink& sink, const Tuning& tuning,
                  const RenderHooks& hooks, size_t gather, const OtherBooks* other_books = nullptr,
                  SideOutput* side_output = nullptr, std::vector<SearchEntry>* search = nullptr);

}  // namespace ipf
