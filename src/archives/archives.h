// Help files inside archives and disc images, read in place with
// libarchive: ZIP (with its self-extracting forms and ZIP64), 7-Zip,
// LZH/LHA, tar (with gzip, and bzip2 and xz where the build links their
// libraries), CAB and ISO 9660 (with Joliet and Rock Ridge names), also
// inside each other. Nothing is unpacked to the disk: a help file is read
// into memory when it is converted, and an archive inside an archive while
// its entries are read. Archives are hostile by default: every read is
// bounded, and what is skipped is said by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ipf {

// What the reading of one archive may cost.
struct ArchiveBounds {
    uint64_t entry_bytes = uint64_t{256} << 20;  // an entry read, expanded
    uint64_t ratio = 100;         // expanded bytes of an entry per byte of its archive, past its first MiB
    uint32_t entries = 100000;    // entries of one archive looked at
    unsigned depth = 3;           // archives within an archive, within an archive
};

// A help file inside an archive: its name below the archive (folders
// parted by '/', in UTF-8; an archive inside the archive is a folder of
// its own, "CD.ISO" holding "SAMPLES/A.ZIP/A.HLP"), its size as the
// archive states it, and how to find it again: the number of its entry in
// each archive, the outermost first.
struct ArchiveHelpFile {
    std::string name;
    uint64_t size = 0;
    std::vector<uint32_t> place;
    // Its bytes, read as the archive was walked, while the walks' budget
    // of bytes held lasts: finding an entry again means reading the
    // archive from its start (all of it, for a compressed tar or a solid
    // 7-Zip archive), which the bytes held spare.
    std::shared_ptr<std::string> bytes;
};

struct ArchiveContents {
    bool opened = false;  // false: no archive that the reader takes, or one it cannot open (why)
    std::string why;
    std::vector<ArchiveHelpFile> help_files;
    // What was skipped inside, each "'NAME': why" with NAME below the archive.
    std::vector<std::string> skipped;
};

// Whether a file's name names an archive or image that the reader looks
// into ("*.zip", "*.iso", "*.tar.gz", ...; "*.exe", which may be a
// self-extracting archive, too).
bool names_an_archive(const std::string& name);

// Why an archive of this name is not read (ARJ, WarpIN: formats that
// libarchive lacks), or empty.
std::string unread_archive(const std::string& name);

// The help files (named *.inf or *.hlp) in the archive of this file, and
// in the archives inside it, to the depth of the bounds; held: the bytes
// that their contents may still hold, lessened by what they take. Its own
// help files are read by up to `workers` readers side by side, where its
// format lets a reader find an entry without expanding those before.
ArchiveContents archive_contents(const std::string& path, uint64_t& held, size_t workers = 1,
                                 const ArchiveBounds& bounds = {});

// A help file's bytes, found by its place; false, and why, when it cannot
// be read (damaged, encrypted, past a bound).
bool read_archive_help_file(const std::string& path, const std::vector<uint32_t>& place, std::string& bytes,
                            std::string& why, const ArchiveBounds& bounds = {});

// The same for an archive held in memory (one that a page was given).
ArchiveContents archive_contents_of_bytes(const std::string& bytes, uint64_t& held, const ArchiveBounds& bounds = {});
bool read_archive_help_file_of_bytes(const std::string& bytes, const std::vector<uint32_t>& place, std::string& out,
                                     std::string& why, const ArchiveBounds& bounds = {});

// The help files of an archive held in memory, for a caller that has its
// bytes (the web page, npm's library): each named below the archive's name
// ("BOOKS.ZIP/SUB/A.INF"), a name there twice taken once, with its bytes;
// and what could not be read, said by name as the program says it.
struct ArchiveBooks {
    std::vector<std::pair<std::string, std::string>> books;  // name, bytes
    std::vector<std::string> problems;
};
ArchiveBooks books_of_archive(const std::string& name, const std::string& bytes, const ArchiveBounds& bounds = {});

// The formats and filters that this build reads, for messages and help.
std::string archive_formats_read();

}  // namespace ipf
