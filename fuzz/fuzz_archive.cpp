// Fuzzes the reading of archives: any bytes are walked as an archive, and
// every help file found in it is read back by its place, within small
// bounds; nothing may crash, hang or hold more than the bounds allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archives/archives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ipf::ArchiveBounds bounds;
    bounds.entry_bytes = uint64_t{4} << 20;
    bounds.entries = 1000;
    uint64_t held = size % 2 == 0 ? uint64_t{8} << 20 : 0;  // some read as the walk finds them, some again
    const ipf::ArchiveContents contents = ipf::archive_contents_of_bytes(bytes, held, bounds);
    for (const ipf::ArchiveHelpFile& h : contents.help_files) {
        std::string book, why;
        ipf::read_archive_help_file_of_bytes(bytes, h.place, book, why, bounds);
    }
    return 0;
}
