// What the program's messages may show of bytes from outside.
#pragma once

#include <string>

namespace ipf {

// A message as a terminal may be given it: file names and titles come from
// outside and may hold control characters (an escape sequence that clears
// or recolours the screen), which are shown as \xHH instead. So are the
// bytes of a name that are not UTF-8, and the C1 controls of UTF-8.
std::string for_terminal(const std::string& message);

}  // namespace ipf
