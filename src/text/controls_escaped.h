// Names and titles from outside, as a terminal or a page may show them.
#pragma once

#include <string>
#include <string_view>

namespace ipf {

// The text with what could do harm on a terminal shown as \xHH: control
// characters (an escape sequence that clears or recolours the screen), the
// C1 controls of UTF-8, and bytes that are not UTF-8.
std::string controls_escaped(std::string_view text);

}  // namespace ipf
