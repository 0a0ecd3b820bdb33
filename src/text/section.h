// The section decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "text/context.h"

namespace ipf {

struct SectionCall;

// Told of the nested calls that inline expansion makes.
class NestedCalls {
public:
    virtual ~NestedCalls() = default;
    // A call for the text of heading subno begins (planning), or would
    // begin here and is left to another renderer (rendering).
    virtual void nested(uint32_t subno) = 0;
    // The innermost nested call has ended (planning only).
    virtual void returned() = 0;
};

// How the expansions of inline links are settled: by the run state, as
// the text is written (and, when record is set, noted there in order); or
// by such notes, read back in the same order.
struct Expansions {
    std::vector<uint8_t>* record = nullptr;
    const uint8_t* replay = nullptr;
    size_t next = 0;          // the next note of replay to read
    uint64_t text_bytes = 0;  // encoded text read so far
    // When set, is told of every nested call; with detach, a nested call is
    // not made here but only reported.
    NestedCalls* calls = nullptr;
    bool detach = false;

    // Whether link target h is still to be written.
    bool pending(const RunState& run, uint32_t h);
};

// Writes the text of section lists. It keeps the state of its calls, and
// their buffers, from one list to the next, so that a run allocates them
// once rather than once per heading.
class SectionDecoder {
public:
    SectionDecoder();
    ~SectionDecoder();
    SectionDecoder(const SectionDecoder&) = delete;
    SectionDecoder& operator=(const SectionDecoder&) = delete;

    // Writes the text of the sections in whichsect, in order, then the
    // final flush and the trailer that headblank asks for. With inline
    // expansion on, the text of a linked heading is written right after the
    // line that holds the link.
    void writesection(Context& cx, std::span<const uint16_t> whichsect);

    // What writesection would do to the run state, and the expansions it
    // would make, without writing or building any text.
    void plan(Context& cx, std::span<const uint16_t> whichsect, Expansions& ex);

    // Writes the text as writesection does, with the expansions that
    // ex.replay notes instead of those the run state would give.
    void replay(Context& cx, std::span<const uint16_t> whichsect, Expansions& ex);

private:
    template <bool render>
    void run(Context& cx, std::span<const uint16_t> whichsect, Expansions& ex);

    // calls_[0, depth) are the calls in progress, the outermost first;
    // those past them wait to be reused.
    std::vector<std::unique_ptr<SectionCall>> calls_;
    std::vector<uint16_t> sub_;
    std::unique_ptr<SectionWords> words_;
};

}  // namespace ipf
