// A run's writes decided before any text is rendered, and their rendering
// on several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/context.h"

namespace ipf {

// One top-level write of a conversion: a heading, with its heading line and
// its text, or an orphan section.
struct Unit {
    uint32_t id = 0;         // the heading, or the section
    bool orphan = false;
    size_t decisions = 0;    // where its expansion notes begin in Plan::decisions
    uint64_t text_bytes = 0; // encoded text it reads, nested expansions included
};

// Everything a conversion writes, in order, and how each link expansion
// goes: with these, any unit can be rendered apart from the others.
struct Plan {
    std::vector<Unit> units;
    std::vector<uint8_t> decisions;
    uint64_t text_bytes = 0;
};

// Renders the units of the plan on `threads` threads, in chunks of about
// chunk_bytes of encoded text each, and hands their text to out in order,
// while later chunks are still being rendered. Returns false when memory
// ran out; a sink that fails stops the rendering.
bool render_plan(const Document& doc, const Style& style, const Plan& plan, TextOut& out, unsigned threads,
                 uint64_t chunk_bytes);

// The processors this process may run on (taskset is honoured); 1 where
// threads are not built.
unsigned machine_threads();

}  // namespace ipf
