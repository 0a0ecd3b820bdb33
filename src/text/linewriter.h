// The line writer: wraps, writes and begins body lines.
#pragma once

#include "text/context.h"
#include "text/buffer.h"

namespace ipf {

// after_text tells whether the last line written holds text: under the
// policy that keeps the blank lines of a text, a blank line is written
// only after such a line, so that blank lines never come two in a row. Each
// function returns it as it is after the line.

// Finishes the line held in outline: removes one trailing space, wraps once
// at the last space when the line was longer than the width, writes it under
// the blank-line policy, and leaves in outline the start of the next line:
// indent spaces, the margin, and the carried word, whole, with the space that
// the first step removed given back to it.
bool flush_line(const Style& style, TextOut& out, Line& outline, int indent, bool after_text);

// After the flush of a line end: a line end ends the line, so what a wrap
// carried into the next one (a word, or the space given back after an
// empty one) is written as a line of its own, unwrapped, and the line
// starts again from the indentation and the margin.
bool end_line(const Style& style, TextOut& out, Line& outline, int indent, bool after_text);

}  // namespace ipf
