// A run's writes decided before their text is rendered, and the rendering
// of that text on several threads, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/context.h"
#include "text/section.h"

namespace ipf {

// Renders planned calls of the section decoder on worker threads and hands
// their text to out in the order of the sequential run.
//
// The planning thread runs the conversion pass, planning each top-level
// write (a heading or an orphan section) and, with links to follow, every
// nested call that inline expansion makes, with the expansion notes that
// settle them. The run is cut into pieces: a call from its start, or from
// where it goes on after a nested call, up to its next nested call or its
// end. The sequential run writes the pieces in the order in which the plan
// reaches them; each is rendered apart, and the writer writes them in that
// order. Pieces are rendered in chunks of about chunk_bytes of encoded text.
class ParallelRender {
public:
    ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads, uint64_t chunk_bytes);
    ~ParallelRender();
    ParallelRender(const ParallelRender&) = delete;
    ParallelRender& operator=(const ParallelRender&) = delete;

    // Begins a top-level write and returns how the decoder is to plan it;
    // end() marks it planned.
    Expansions& begin(uint32_t id, bool orphan);
    void end();
    // Waits until everything planned so far is rendered, then marks in run
    // the sections that the rendering marked: for calls that were planned
    // without their sections being read.
    void gather_marks(RunState& run);
    // Renders and writes everything planned. Returns false when memory ran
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
