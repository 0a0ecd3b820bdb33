// A run's writes decided before their text is rendered, and the rendering
// of that text on several threads, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/context.h"

namespace ipf {

// One top-level write of a conversion: a heading, with its heading line and
// its text, or an orphan section; and how each link expansion in it goes,
// as the notes from Chunk::decisions[decisions] on. With these, a unit can
// be rendered apart from all the others.
struct Unit {
    uint32_t id = 0;  // the heading, or the section
    bool orphan = false;
    size_t decisions = 0;
};

// Renders planned units on worker threads, in chunks of about chunk_bytes
// of encoded text, and hands their text to out in the order of the plan.
// The planning thread adds units and, between them, writes what the
// workers have finished; finish() writes the rest.
class ParallelRender {
public:
    ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads, uint64_t chunk_bytes);
    ~ParallelRender();
    ParallelRender(const ParallelRender&) = delete;
    ParallelRender& operator=(const ParallelRender&) = delete;

    // Where the next unit's expansion notes go.
    std::vector<uint8_t>& decisions();
    // Adds a unit whose notes begin at first_decision; text_bytes is the
    // encoded text it reads, nested expansions included.
    void add(uint32_t id, bool orphan, size_t first_decision, uint64_t text_bytes);
    // Renders and writes everything added. Returns false when memory ran
    // out; a sink that fails stops the rendering.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> st_;
};

// The processors this process may run on (taskset is honoured); 1 where
// threads are not built.
unsigned machine_threads();

}  // namespace ipf
