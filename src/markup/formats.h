// The formats, one line each: the names that the command line and the
// bindings know them by, the extension that a shelf's files get, the
// core's value, and what the format takes. The enums (Format, and the C
// interface's IPFTEXT_FORMAT_*), the bindings' choices and the fuzz target
// are checked against it or made from it; each format's renderer is its
// line of write_page.
#pragma once

#include <iterator>
#include <string>
#include <string_view>

#include <ipftext.hpp>

#include "helpfile/ascii.h"

namespace ipf {

struct FormatName {
    std::string_view name, alias;  // alias: "" for none
    std::string_view extension;
    Format format;
    bool text;      // plain text: shaped by the width, the margin and the rest, in any encoding and line ends
    bool pictures;  // pictures inline or as files beside the page (an e-book holds its own)
};

inline constexpr FormatName format_names[] = {
    {"text", "", ".txt", Format::text, true, false},
    {"html", "", ".html", Format::html, false, true},
    {"markdown", "md", ".md", Format::markdown, false, true},
    {"epub", "", ".epub", Format::epub, false, false},
};

// Each format's line is at its value.
constexpr bool formats_in_order() {
    for (size_t k = 0; k < std::size(format_names); ++k)
        if (static_cast<size_t>(format_names[k].format) != k) return false;
    return true;
}
static_assert(formats_in_order(), "format_names lists the formats in the order of their values");

// The format a name stands for, in any letter case; null for none.
inline const FormatName* find_format(std::string_view name) {
    const std::string lower = ascii_lowered(name);
    for (const FormatName& f : format_names)
        if (lower == f.name || (!f.alias.empty() && lower == f.alias)) return &f;
    return nullptr;
}

// The entry of a format.
inline const FormatName& format_name(Format format) {
    for (const FormatName& f : format_names)
        if (f.format == format) return f;
    return format_names[0];
}

// The names, as a list in words: "text, html, markdown or epub", with
// `marked` after the default's name ("text (default), html, ...").
inline std::string format_list(std::string_view marked = {}) {
    std::string list;
    const size_t count = std::size(format_names);
    for (size_t k = 0; k < count; ++k) {
        list += k == 0 ? "" : k + 1 == count ? " or " : ", ";
        list += format_names[k].name;
        if (format_names[k].format == Settings{}.format) list += marked;
    }
    return list;
}

}  // namespace ipf
