// The line writer: wraps, writes and begins body lines.
#pragma once

#include "text/context.h"
#include "text/line.h"

namespace ipf {

// Finishes the line held in outline: removes one trailing space, wraps once
// at the last space when the line was longer than setlen, writes it under
// the blank-line policy, and leaves in outline the start of the next line
// (ffg spaces, the margin, and the carried word with a space after it when
// fch is not 0). Returns the new line state.
int write_it(const Style& style, TextOut& out, Line& outline, int fch, int ffg, int pline);

}  // namespace ipf
