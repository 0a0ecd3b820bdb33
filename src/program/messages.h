// What the program's messages may show of bytes from outside.
#pragma once

#include <string>

#include "text/controls_escaped.h"

namespace ipf {

// A message as a terminal may be given it: file names and titles come from
// outside and may hold control characters, which are shown as \xHH instead
// (controls_escaped).
inline std::string for_terminal(const std::string& message) { return controls_escaped(message); }

}  // namespace ipf
