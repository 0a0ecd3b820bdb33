// The formats that the command line names: each one's names, the
// extension that --out-dir adds, and the core's value.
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
};

inline constexpr FormatName format_names[] = {
    {"text", "", ".txt", Format::text},
    {"html", "", ".html", Format::html},
    {"markdown", "md", ".md", Format::markdown},
    {"epub", "", ".epub", Format::epub},
};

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
