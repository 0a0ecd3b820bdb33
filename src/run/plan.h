// A run's writes decided before their text is rendered, and the rendering
// of that text on several threads, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "parallel/threads.h"
#include "text/context.h"
#include "text/recode.h"
#include "text/section.h"

namespace ipf {

// Renders planned calls of the section decoder on worker threads and hands
// their text to out in the order of the sequential run.
//
// The planning thread runs the conversion pass, planning each top-level
// write (a heading or an orphan section) and, with links to follow, every
// nested call that inline expansion makes, with the link choices that
// settle them. The run is cut into pieces: a call from its start, or from
// where it goes on after a nested call, up to its next nested call or its
// end. The sequential run writes the pieces in the order in which the plan
// reaches them; each is rendered apart, and they are written in that order.
// Pieces are gathered into chunks of about chunk_bytes of encoded text,
// which an ordered pool (parallel/pool.h) renders side by side and writes in
// order.
class ParallelRender {
public:
    // Starts up to threads workers. A thread that the system refuses ends
    // the starting: the run goes on with those that started, and with none
    // the caller renders on its own thread (see started()).
    ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads, uint64_t chunk_bytes,
                   const RenderHooks& hooks = {});
    ~ParallelRender();
    ParallelRender(const ParallelRender&) = delete;
    ParallelRender& operator=(const ParallelRender&) = delete;

    // Begins a top-level write and returns what the decoder plans it
    // with; end() marks it planned.
    Planning& begin(uint32_t id, bool orphan);
    void end();
    // Waits until everything planned so far is rendered, then marks in run
    // the sections that the rendering marked: for calls that were planned
    // without their sections being read.
    void gather_marks(RunState& run);
    // Renders and writes everything planned. A sink that fails stops the
    // rendering, and so does a worker that runs out of memory or fails in
    // any other way.
    RenderEnd finish();
    // The workers that started: 0 when the system gave none, and then
    // nothing may be planned.
    unsigned started() const;
    // Has the workers rewrite each chunk's text as a Recoder with this code
    // page and line ends would (see Recoder::take_rewritten); before
    // anything is planned.
    void rewrite_chunks(const CodePage* page, bool lf);

private:
    struct State;
    std::unique_ptr<State> st_;
};

#ifndef IPFTEXT_NO_THREADS
// The same, made small enough that the text which the rendering holds at
// once stays within a bound whatever the settings: chunks shrink with the
// longest word and the margin, which every byte of encoded text may bring.
// 0 for a margin wider than a few spaces, which a long piece writes on
// every line: the run is then rendered on one thread, which writes as it
// goes.
uint64_t bounded_chunk_bytes(const Document& doc, const Style& style, unsigned threads, uint64_t chunk_bytes);
#endif

}  // namespace ipf
