// The byte codes of a section's encoded text, named once for the decoder
// and for everything that writes help files.
#pragma once

#include <cstdint>

namespace ipf::code {

// Bytes below this are word references: local word numbers 0 to 249.
inline constexpr uint8_t first_code = 250;

inline constexpr uint8_t para = 250;    // end of paragraph: two flushes
inline constexpr uint8_t nop = 251;     // nothing
inline constexpr uint8_t toggle = 252;  // automatic space off, or on again
inline constexpr uint8_t line = 253;    // end of line: one flush
inline constexpr uint8_t space = 254;   // one space, no width test
inline constexpr uint8_t escape = 255;  // 255, length L, code, L - 2 data bytes

// An escape is known by its length byte and its code byte together; the
// length counts itself, the code and the data, but not the 255.
struct Escape {
    uint8_t len;
    uint8_t code;
};
inline constexpr Escape line_break{3, 26};   // a flush; its data byte means nothing
inline constexpr Escape margin{3, 2};        // data: the indentation, 0-255
inline constexpr Escape nospace_on{2, 11};   // automatic spaces off, then a flush
inline constexpr Escape nospace_off{2, 12};  // automatic spaces on
inline constexpr Escape link{6, 5};          // data: heading (2 bytes), flag, unused

// A hypertext link's words: any escape of the link's code with a length of
// 4 or more begins them, its data bytes 1 and 2 naming the target heading
// (counted from 0); link_end ends them.
inline constexpr uint8_t link_words_least_len = 4;
inline constexpr Escape link_end{2, 8};

// The link's flag byte (data byte 3): 0 asks for the target to be
// expanded in place; any other value only names the target.
inline constexpr uint8_t link_expand = 0;

}  // namespace ipf::code
