// The section decoder.
#pragma once

#include <cstdint>
#include <span>

#include "text/context.h"

namespace ipf {

// Writes the text of the sections in whichsect, in order, then the final
// flush and the trailer that headblank asks for. With inline expansion on,
// the text of a linked heading is written right after the line that holds
// the link.
void writesection(Context& cx, std::span<const uint16_t> whichsect);

}  // namespace ipf
