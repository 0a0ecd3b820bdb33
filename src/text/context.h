// What the text subsystem works with during one run.
#pragma once

#include <cstdint>
#include <string>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "text/textout.h"

namespace ipf {

// The settings that shape the text; fixed for the whole run.
struct Style {
    bool listing = false;  // listing lines instead of heading lines
    uint32_t width = 80;   // line width
    BlankLines blank_lines = BlankLines::after_headings_and_texts;
    bool expand_links = false;
    std::string margin;  // the margin's spaces, in front of every line
};

// One run's state: the settings, the document, the flags that the run
// changes, and the output. Passed by reference; nothing of it is global.
struct Context {
    const Style& style;
    const Document& doc;
    RunState& run;
    TextOut& out;
    std::string scratch = {};  // room for building a heading line
};

}  // namespace ipf
