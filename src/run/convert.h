// Listing mode and the conversion pass, on help-file bytes held in memory.
#pragma once

#include <cstdint>

#include "helpfile/bytes.h"
#include "run/cmdline.h"
#include "text/textout.h"

namespace ipf {

// The widest margin the converter takes; a wider one ends the run.
inline constexpr uint32_t max_margin = 1000000;

// Writes the listing (pfunc 1) or converts the range of headings, with
// child continuation and orphan sections as the options ask, to out, and
// flushes it. Returns the batch-mode next heading (pfunc 2), else 0.
// o.mgin must not exceed max_margin.
uint32_t convert(ByteView file, const Options& o, TextOut& out);

}  // namespace ipf
