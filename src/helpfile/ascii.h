// ASCII letters in small letters, and nothing else changed: for names
// that the program compares (a font's, an option's value, a file's
// extension), whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace ipf {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowered(std::string_view s) {
    std::string lower(s);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

}  // namespace ipf
