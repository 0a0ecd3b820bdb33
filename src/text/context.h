// What the text subsystem works with during one run.
#pragma once

#include <cstdint>
#include <string>

#include "helpfile/helpfile.h"
#include "text/textout.h"

namespace ipf {

// The settings that shape the text; fixed for the whole run.
struct Style {
    uint32_t pfunc = 0;      // 1: listing lines instead of heading lines
    uint32_t setlen = 80;    // line width
    uint32_t headblank = 1;  // blank-line policy: 0, 1 or 2
    uint32_t xref = 0;       // inline expansion, on when exactly 1
    std::string margin;      // mgin spaces in front of every line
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
