#include "text/linewriter.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ipf {

namespace {

constexpr uint64_t spaces = 0x2020202020202020ull;  // eight spaces in a word

// The position of the last space of s, or npos: eight bytes at a time from
// the end, since a wrapped line's last space is seldom far from it.
size_t last_space(std::string_view s) {
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    size_t end = s.size();
    for (; end >= 8; end -= 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + end - 8, 8);
        const uint64_t x = w ^ spaces;
        // The high bit of each byte that is a space, exactly (no carry
        // crosses a byte).
        const uint64_t hit = ~(((x & low7) + low7) | x | low7);
        if (hit != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return end - 8 + static_cast<size_t>(63 - std::countl_zero(hit)) / 8;
            break;
        }
    }
    return s.substr(0, end).rfind(' ');
}

// Whether s is empty or holds only spaces and tabs.
bool is_blank(std::string_view s) {
    // Most lines begin with a character.
    if (!s.empty() && s[0] != ' ' && s[0] != '\t') return false;
    size_t allsp = 0;
    // Indented lines begin with many spaces: eight at a time first.
    for (uint64_t w; allsp + 8 <= s.size(); allsp += 8) {
        std::memcpy(&w, s.data() + allsp, 8);
        if (w != spaces) break;
    }
    while (allsp < s.size() && (s[allsp] == ' ' || s[allsp] == '\t')) ++allsp;
    return allsp == s.size();
}

bool write_line(const Style& style, TextOut& out, Line& outline, int indent, bool after_text, bool may_wrap) {
    const size_t linelength = outline.size();
    // One trailing space is removed: the line to look at is all, and a
    // carried word, which gets the space back, keeps it where it is.
    const bool removed = linelength > 0 && outline.back() == ' ';
    const std::string_view all = outline.view().substr(0, linelength - (removed ? 1 : 0));

    // The line to write is all[0, cut); a carried word, when the line wraps,
    // is outline[keep, linelength).
    size_t cut = all.size();
    size_t keep = cut;
    bool wrapped = false;
    // The width test uses the length from before the trailing space went.
    if (may_wrap && linelength > style.width) {
        size_t lastspace = last_space(all);
        if (lastspace != std::string_view::npos) {
            wrapped = true;
            cut = lastspace;
            keep = lastspace + 1;
        }
    }

    // The line keeps room past its end, so it can be copied in pieces.
    const std::string_view text = all.substr(0, cut);
    const bool blank = is_blank(text);

    if (style.blank_lines != BlankLines::in_texts_too) {
        if (!blank) out.line_with_room_after(text);
    } else {
        if (after_text) {
            out.line_with_room_after(text);
            if (blank) after_text = false;
        }
        if (!after_text && !blank) {
            out.line_with_room_after(text);
            after_text = true;
        }
    }

    // The next line: indentation and margin (both spaces), then the word.
    const size_t lead = static_cast<size_t>(indent) + style.margin.size();
    if (wrapped) {
        outline.replace_front(keep, lead);
    } else {
        outline.truncate(0);
        outline.pad_to(lead);
    }
    return after_text;
}

}  // namespace

bool flush_line(const Style& style, TextOut& out, Line& outline, int indent, bool after_text) {
    return write_line(style, out, outline, indent, after_text, true);
}

bool end_line(const Style& style, TextOut& out, Line& outline, int indent, bool after_text) {
    if (outline.size() <= static_cast<size_t>(indent) + style.margin.size()) return after_text;
    return write_line(style, out, outline, indent, after_text, false);
}

}  // namespace ipf
