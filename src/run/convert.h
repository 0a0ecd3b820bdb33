// The conversion, with the parallel rendering's way of starting threads and
// taking memory replaceable (for tests that make them fail), and on a help
// file parsed once for many runs (for the library's document handle).
#pragma once

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "markup/search_entries.h"
#include "run/plan.h"

namespace ipf {

// A page (HTML, Markdown) fills search, when given, with its search
// entries.
Result convert_with_hooks(const uint8_t* file, size_t size, const Settings& settings, Sink& sink,
                          const Tuning& tuning, const RenderHooks& hooks, const OtherBooks* other_books = nullptr,
                          SideOutput* side_output = nullptr, std::vector<SearchEntry>* search = nullptr) noexcept;

// The same on a help file already parsed. The document is only read, so any
// number of runs on any threads may share it.
Result convert_document(const Document& doc, const Settings& settings, Sink& sink, const Tuning& tuning,
                        const RenderHooks& hooks = {}, const OtherBooks* other_books = nullptr,
                        SideOutput* side_output = nullptr, std::vector<SearchEntry>* search = nullptr) noexcept;

}  // namespace ipf
