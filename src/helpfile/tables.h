// The help file's tables that only pages read: the fonts, the resource
// numbers of headings, the keyword index and where pictures lie.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "helpfile/bytes.h"

namespace ipf {

// For every entry of the font table (the extended header's), whether it is
// a fixed-pitch font (Courier, a monospaced or VIO font); entry 0 is the
// default font. Empty without an extended header.
std::vector<bool> fixed_pitch_fonts(ByteView file);

// The resource table: every heading that has a resource number, sorted by
// the number.
struct ResourceEntry {
    uint16_t number;
    uint16_t heading;
};
std::vector<ResourceEntry> read_resources(ByteView file);
// The heading of a resource number, or -1 when none has it.
int32_t heading_of_resource(const std::vector<ResourceEntry>& resources, uint16_t number);

// An entry of the keyword index, in the file's order, which is the order
// it sorts them in: a main entry, or a sub-entry of the main entry before
// it.
struct IndexEntry {
    std::string_view text;  // in the file's code page
    bool sub = false;
    uint16_t heading = 0;
};
// The entries that lie in full inside the index's stated length.
std::vector<IndexEntry> read_index(ByteView file);

// Where the pictures' offsets count from: the header's base, 0 in a header
// too short to hold it.
uint32_t pictures_base(ByteView file);

}  // namespace ipf
