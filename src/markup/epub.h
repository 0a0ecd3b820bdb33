// A help file as an EPUB 3 e-book: the HTML page's text as XHTML content
// documents, its contents as navigation (nav.xhtml, and toc.ncx for older
// readers), its pictures as PNG files, all in a zip package.
#pragma once

#include <cstddef>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "parallel/threads.h"

namespace ipf {

// Writes the e-book of the settings: packed as a zip to the sink, or, when
// a side output is given, each file of the package to it in the package's
// order (the sink then gets nothing). The same book and settings give the
// same bytes. May throw std::bad_alloc.
Result write_ebook(const Document& doc, const Settings& settings, Sink& sink, const Tuning& tuning,
                   const RenderHooks& hooks, SideOutput* side_output = nullptr);

}  // namespace ipf
