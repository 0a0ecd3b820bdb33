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
// The planning thread runs the conversion pass with the decoder planning,
// not rendering: each top-level write (a heading or an orphan section) and
// each nested call that inline expansion makes becomes a call of its own,
// with the expansion notes that settle it. A call is rendered apart from
// the others, its text cut where its nested calls would write theirs; the
// writer puts the pieces together in the sequential order. Calls are
// rendered in chunks of about chunk_bytes of encoded text.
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
