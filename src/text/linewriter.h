// The line writer: wraps, writes and begins body lines.
#pragma once

#include "text/context.h"
#include "text/line.h"

namespace ipf {

// Finishes the line held in outline: removes one trailing space, wraps once
// at the last space when the line was longer than setlen, writes it under
// the blank-line policy, and leaves in outline the start of the next line:
// ffg spaces, the margin, and the carried word, whole, with the space that
// the first step removed given back to it. Returns the new line state.
int write_it(const Style& style, TextOut& out, Line& outline, int ffg, int pline);

// After the flush of a line end: a line end ends the line, so what a wrap
// carried into the next one (a word, or the space given back after an
// empty one) is written as a line of its own, unwrapped, and the line
// starts again from the indentation and the margin. Returns the new line
// state.
int end_line(const Style& style, TextOut& out, Line& outline, int ffg, int pline);

}  // namespace ipf
