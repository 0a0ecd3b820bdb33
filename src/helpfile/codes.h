// The byte codes of a section's encoded text, named once for the decoder
// and for everything that writes help files.
#pragma once

#include <cstdint>

namespace ipf::code {

// Bytes below this are word references: local word numbers 0 to 249.
inline constexpr uint8_t first_code = 250;

inline constexpr uint8_t para = 250;    // end of paragraph: two flushes
inline constexpr uint8_t centre = 251;  // centres its line in a page; nothing in plain text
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
// A block of lines kept as written begins; data: its alignment (1 left, 2
// right, 4 centre). Plain text reads it as a line break, a flush.
inline constexpr Escape lines_begin{3, 26};
inline constexpr Escape lines_end{2, 27};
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
// In that byte: the target opens beside the heading, and the link has no
// words of its own.
inline constexpr uint8_t link_automatic = 0x40;

// What only pages read.
inline constexpr Escape style{3, 4};           // data: 0 ends the phrase; bits 1 italic, 2 bold, 4 underline
inline constexpr Escape colour_phrase{3, 13};  // data: 0 ends it; 1 blue, 2 red, 3 pink
inline constexpr Escape foreground{3, 19};     // data: the colour of the text, 0 the default
inline constexpr Escape background{3, 20};     // data: the colour behind it, 0 the default
inline constexpr Escape font{3, 25};           // data: an entry of the font table, 0 the default font
inline constexpr Escape column{3, 17};         // a definition's term ends, its description begins at data
inline constexpr Escape column_if_passed{3, 18};  // the same, on a new line only when the term passed data
inline constexpr Escape note{2, 28};           // the margin is set where the text stands
inline constexpr Escape picture{7, 14};        // data: flags, u32 offset from the pictures' base
inline constexpr uint8_t hypergraphic = 0x0F;  // a picture whose areas link: data byte 0 is a part (below)
inline constexpr Escape footnote_link{4, 7};   // data: the footnote's heading; its words end at link_end
// Links whose words end at link_end, of any length from 4: to a heading by
// its resource number; to a heading of another file by its resource
// number; to another file by its name; and the launch of a program.
inline constexpr uint8_t resource_link = 0x16;
inline constexpr uint8_t external_link = 0x1D;
inline constexpr uint8_t file_link = 0x1F;
inline constexpr uint8_t launch = 0x10;

}  // namespace ipf::code
