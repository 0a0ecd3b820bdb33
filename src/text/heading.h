// Heading lines and listing lines, and the section lists of headings.
#pragma once

#include <cstdint>
#include <vector>

#include "text/context.h"

namespace ipf {

// Decodes heading h into the caller's list, marking the heading written
// before anything else happens; writes nothing.
HeadingEntry take_entry(Context& cx, std::vector<uint16_t>& list, uint32_t h);

// Writes the heading line of heading heading (a listing line in listing
// mode, and an empty line after a heading line unless blank lines are none),
// marks the heading written, and puts its section list into sections.
// Returns the number of sections.
unsigned write_heading(Context& cx, std::vector<uint16_t>& sections, uint32_t heading);

// The section list of link target link_target, for inline expansion; writes
// nothing. The heading is marked written, except a glossary heading, for
// which the result is 0 and which stays to be written in its own turn.
unsigned expansion_sections(Context& cx, std::vector<uint16_t>& sections, uint32_t link_target);

// Whether a title begins with the word "Glossary", letter case ignored.
bool is_glossary(std::string_view title);

}  // namespace ipf
