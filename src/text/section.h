// The section decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "text/context.h"

namespace ipf {

struct SectionCall;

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

private:
    // calls_[0, depth) are the calls in progress, the outermost first;
    // those past them wait to be reused.
    std::vector<std::unique_ptr<SectionCall>> calls_;
    std::vector<uint16_t> sub_;
    std::unique_ptr<SectionWords> words_;
};

}  // namespace ipf
