/*
 * Turns fixed positions in the help file's bytes into small lookup tables, each function working
 * alone on the view it is given. Tables that the file cuts short yield the entries that fit rather
 * than an error. Two results carry an obligation: heading_of_resource searches the sorted table
 * that read_resources builds, and the index texts point into the file's bytes, which must outlive
 * them.
 */
#include "helpfile/tables.h"

#include <algorithm>
#include <string>

#include "helpfile/ascii.h"
#include "helpfile/helpfile.h"

namespace ipf {

std::vector<bool> fixed_pitch_fonts(ByteView file) {
    std::vector<bool> fixed;
    if (!has_full_header(file)) return fixed;
    const uint32_t extended = file.u32(91);
    if (extended == 0) return fixed;
    const uint16_t count = file.u16(uint64_t{extended});
    const uint32_t at = file.u32(uint64_t{extended} + 2);
    constexpr uint32_t entry = 39, name = 33;
    for (uint32_t k = 0; k < count; ++k) {
        // Entries are 39 bytes apart and begin with a name of up to 33, so font 2 starts at 78.
        // The 64-bit sums cannot wrap.
        const ByteView n = file.sub(uint64_t{at} + uint64_t{entry} * k, name);
        if (n.size() < name) break;  // the table ends where the file does
        std::string lower;
        for (size_t i = 0; i < n.size() && n.u8(i) != 0; ++i) {
            const char c = static_cast<char>(n.u8(i));
            lower += ascii_lower(c);
        }
        fixed.push_back(lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos ||
                        lower.find("vio") != std::string::npos);
    }
    return fixed;
}

std::vector<ResourceEntry> read_resources(ByteView file) {
    const uint16_t count = file.u16(22);
    const uint32_t at = file.u32(24);
    const ByteView::U16s numbers = file.u16s(at, count);
    const ByteView::U16s headings = file.u16s(uint64_t{at} + 2 * uint64_t{count}, count);
    std::vector<ResourceEntry> table;
    for (uint32_t k = 0; k < numbers.size() && k < headings.size(); ++k) table.push_back({numbers[k], headings[k]});
    // Stable, so that among equal numbers the one first in the file stays first, and lower_bound
    // finds it.
    std::stable_sort(table.begin(), table.end(),
                     [](const ResourceEntry& a, const ResourceEntry& b) { return a.number < b.number; });
    return table;
}

int32_t heading_of_resource(const std::vector<ResourceEntry>& resources, uint16_t number) {
    const auto at = std::lower_bound(resources.begin(), resources.end(), number,
                                     [](const ResourceEntry& e, uint16_t n) { return e.number < n; });
    return at != resources.end() && at->number == number ? at->heading : -1;
}

std::vector<IndexEntry> read_index(ByteView file) {
    std::vector<IndexEntry> entries;
    const uint16_t count = file.u16(34);
    const ByteView index = file.sub(file.u32(36), file.u32(40));
    uint64_t at = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t length = index.u8(at);
        const uint8_t flags = index.u8(at + 1);
        const uint8_t synonyms = index.u8(at + 2);
        // A text of 10 bytes with 2 synonyms takes 5 + 10 + 8 = 23 bytes. At the index's end the
        // sum exceeds its size whatever was read, which ends the loop.
        const uint64_t next = at + 5 + length + 4 * uint64_t{synonyms};
        if (next > index.size()) break;
        ByteView text = index.sub(at + 5, length);
        // A sort key before the text shown.
        if ((flags & 0x80) != 0) text = text.sub(1 + uint64_t{text.u8(0)}, length);
        entries.push_back({{reinterpret_cast<const char*>(text.data()), text.size()}, (flags & 2) != 0,
                           index.u16(at + 3)});
        at = next;
    }
    return entries;
}

uint32_t pictures_base(ByteView file) { return has_full_header(file) ? file.u32(78) : 0; }

}  // namespace ipf
