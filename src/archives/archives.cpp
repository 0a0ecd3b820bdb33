#include "archives/archives.h"

#include <archive.h>
#include <archive_entry.h>
#ifndef _WIN32
#include <locale.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <string_view>

#include "helpfile/ascii.h"
#include "parallel/threads.h"
#include "text/codepages.h"
#include "text/utf8.h"

namespace ipf {

namespace {

bool ends_with(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool names_a_help_file(const std::string& name) {
    const std::string lowered = ascii_lowered(name);
    return ends_with(lowered, ".inf") || ends_with(lowered, ".hlp");
}

// A name that is not UTF-8, as OS/2's tools wrote names into archives: in
// code page 850.
std::string from_code_page_850(const std::string& raw) {
    bool utf8 = true;
    for (size_t i = 0; i < raw.size() && utf8; ++i) {
        if (static_cast<unsigned char>(raw[i]) < 0x80) continue;
        const size_t n = utf8_length(raw, i);
        utf8 = n > 0;
        if (n > 0) i += n - 1;
    }
    if (utf8) return raw;
    const CodePage* page = find_code_page(850);
    std::string out;
    for (const char c : raw) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80 || page == nullptr) {
            out += c;
            continue;
        }
        char bytes[3];
        out.append(bytes, encode_utf8(page->bytes[b], bytes));
    }
    return out;
}

// An entry's name below its archive, with '/' between folders: backslashes
// (as DOS tools wrote them) are folders too, "." parts and a leading '/'
// go. Empty when the name would lead outside the archive (a ".." part, a
// drive or a stream's ':') or is empty.
std::string entry_name(archive_entry* e) {
    const char* utf8 = archive_entry_pathname_utf8(e);
    const char* raw = archive_entry_pathname(e);
    std::string name = utf8 ? std::string(utf8) : raw ? from_code_page_850(raw) : std::string();
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string clean;
    size_t from = 0;
    while (from <= name.size()) {
        const size_t slash = std::min(name.find('/', from), name.size());
        const std::string_view part(name.data() + from, slash - from);
        from = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.find(':') != std::string_view::npos) return {};
        if (!clean.empty()) clean += '/';
        clean += part;
    }
    return clean;
}

// The words for what an entry is, when it is not a regular file.
std::string kind_of_entry(archive_entry* e) {
    switch (archive_entry_filetype(e)) {
        case AE_IFLNK:
            return "a symbolic link";
        case AE_IFDIR:
            return "a folder";
        default:
            return archive_entry_hardlink(e) ? "a hard link" : "a device or other special file";
    }
}

std::filesystem::path file_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifndef _WIN32
// Names are read in UTF-8 whatever the program's locale: while a reader
// lives, its thread's character type is C.UTF-8's, so that libarchive
// gives a name in UTF-8 (a ZIP's UTF-8 flag, Joliet's UCS-2) as it is,
// and the bytes of another as they are.
class Utf8Names {
public:
    Utf8Names() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (utf8 != static_cast<locale_t>(nullptr)) before_ = uselocale(utf8);
    }
    ~Utf8Names() {
        if (before_ != static_cast<locale_t>(nullptr)) uselocale(before_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    locale_t before_ = static_cast<locale_t>(nullptr);
};
#else
struct Utf8Names {};  // libarchive gives Windows' names in UTF-16
#endif

// One archive being read: from a file, or from bytes in memory (one
// inside another).
class Reader {
public:
    Reader() : names_(), a_(archive_read_new()) {
        // Readers only; filters that a build has no library for are left
        // out, so that no outside program is ever run.
        archive_read_support_format_zip(a_);  // by its directory, else entry by entry (one cut short)
        archive_read_support_format_7zip(a_);
        archive_read_support_format_lha(a_);
        archive_read_support_format_tar(a_);
        archive_read_support_format_cab(a_);
        archive_read_support_format_iso9660(a_);
        archive_read_support_filter_gzip(a_);
        if (archive_bzlib_version() != nullptr) archive_read_support_filter_bzip2(a_);
        if (archive_liblzma_version() != nullptr) archive_read_support_filter_xz(a_);
        // Names that no flag says are UTF-8, as OS/2's and DOS's tools wrote
        // them (where the build can convert them; else entry_name does).
        archive_read_set_format_option(a_, "zip", "hdrcharset", "CP850");
        archive_read_set_format_option(a_, "lha", "hdrcharset", "CP850");
    }
    ~Reader() { archive_read_free(a_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool open_file(const std::string& path) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(file_path(path), ec);
        stored_ = ec ? 0 : size;
#ifdef _WIN32
        // The system's own names, in UTF-16: the ANSI code page holds few.
        return archive_read_open_filename_w(a_, file_path(path).c_str(), 64 * 1024) == ARCHIVE_OK;
#else
        return archive_read_open_filename(a_, path.c_str(), 64 * 1024) == ARCHIVE_OK;
#endif
    }
    bool open_bytes(const std::string& bytes) {
        stored_ = bytes.size();
        return archive_read_open_memory(a_, bytes.data(), bytes.size()) == ARCHIVE_OK;
    }
    std::string error() const {
        const char* e = archive_error_string(a_);
        return e ? e : "it cannot be read";
    }
    // Whether an entry can be found again only by expanding all before it
    // (a compressed tar, a solid 7-Zip archive, a CAB's folders): known
    // once the first entry is read.
    bool reads_from_start() const {
        const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
        return archive_filter_count(a_) > 1 || format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_CAB;
    }
    // The next entry: ARCHIVE_OK (or a warning), ARCHIVE_EOF, or an error.
    int next(archive_entry*& e) { return archive_read_next_header(a_, &e); }

    // The entry's bytes, within the bounds: at most entry_bytes, and, past
    // the first MiB, at most ratio times the bytes of the whole archive
    // (an entry of a solid archive is expanded from a block that others
    // share, so its own stored bytes are not known).
    bool read(std::string& out, const ArchiveBounds& bounds, std::string& why) {
        out.clear();
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a_, buffer, sizeof buffer);
            if (n == 0) return true;
            if (n < 0) {
                why = error();
                return false;
            }
            if (out.size() + static_cast<size_t>(n) > bounds.entry_bytes) {
                why = "it holds more than " + std::to_string(bounds.entry_bytes >> 20) + " MiB, which is not read";
                return false;
            }
            out.append(buffer, static_cast<size_t>(n));
            if (out.size() > (uint64_t{1} << 20) && out.size() / std::max<uint64_t>(1, stored_) > bounds.ratio) {
                why = "it expands more than " + std::to_string(bounds.ratio) + " times, which is not read";
                return false;
            }
        }
    }

private:
    Utf8Names names_;  // first: before anything is read
    archive* a_;
    uint64_t stored_ = 0;  // the archive's bytes
};

// Walks an archive's entries: its help files, and the archives inside it.
// place: the entries of the archives around it; prefix: its name.
// later: whether the bytes of its own help files may be left to be read
// later (by several readers side by side), where an entry can be found
// again without expanding those before it.
void walk(Reader& reader, const std::string& prefix, std::vector<uint32_t>& place, unsigned depth,
          const ArchiveBounds& bounds, uint64_t& held, bool later, ArchiveContents& contents) {
    // What is skipped, by its name below the archive (the archive's own
    // when name is empty).
    const auto skipped = [&](const std::string& name, const std::string& why) {
        std::string whole = prefix;
        whole += name;
        if (name.empty() && !whole.empty()) whole.pop_back();  // the archive's own '/'
        std::string line;
        if (!whole.empty()) {
            line += '\'';
            line += whole;
            line += "': ";
        }
        line += why;
        contents.skipped.push_back(std::move(line));
    };
    archive_entry* e = nullptr;
    for (uint32_t index = 0;; ++index) {
        const int r = reader.next(e);
        if (r == ARCHIVE_EOF) return;
        if (r < ARCHIVE_WARN) {
            skipped(std::string(), "what follows its first " + std::to_string(index) + " entries cannot be read: " +
                                       reader.error());
            return;
        }
        if (index >= bounds.entries) {
            skipped(std::string(), "it holds more than " + std::to_string(bounds.entries) +
                                       " entries; those past them are not read");
            return;
        }
        const std::string name = entry_name(e);
        const char* raw = archive_entry_pathname(e);
        const bool help = names_a_help_file(raw ? raw : name), nested = names_an_archive(raw ? raw : name);
        if (!help && !nested) {
            if (const std::string why = unread_archive(raw ? raw : name); !why.empty()) skipped(name, why);
            continue;
        }
        if (name.empty()) {
            skipped(raw ? raw : "", "its name would lead outside the archive");
            continue;
        }
        if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) {
            if (help) skipped(name, "it is " + kind_of_entry(e) + ", which is not followed");
            continue;
        }
        if (archive_entry_is_encrypted(e)) {
            skipped(name, "it is encrypted");
            continue;
        }
        if (archive_entry_size_is_set(e) && static_cast<uint64_t>(archive_entry_size(e)) > bounds.entry_bytes) {
            skipped(name, "it holds more than " + std::to_string(bounds.entry_bytes >> 20) + " MiB, which is not read");
            continue;
        }
        if (help) {
            ArchiveHelpFile h{prefix + name, archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0,
                              place, nullptr};
            h.place.push_back(index);
            if (h.size <= held && !(later && !reader.reads_from_start())) {
                auto bytes = std::make_shared<std::string>();
                std::string why;
                if (!reader.read(*bytes, bounds, why)) {
                    skipped(name, why);
                    continue;
                }
                if (bytes->size() <= held) {
                    held -= bytes->size();
                    h.size = bytes->size();
                    h.bytes = std::move(bytes);
                }
            }
            contents.help_files.push_back(std::move(h));
            continue;
        }
        if (depth >= bounds.depth) {
            skipped(name, "it lies inside " + std::to_string(depth) + " archives, and is not opened");
            continue;
        }
        std::string bytes, why;
        if (!reader.read(bytes, bounds, why)) {
            skipped(name, why);
            continue;
        }
        Reader inner;
        if (!inner.open_bytes(bytes)) continue;  // a program (*.exe) or a file of another kind
        place.push_back(index);
        walk(inner, prefix + name + "/", place, depth + 1, bounds, held, false, contents);
        place.pop_back();
    }
}

// Reads the entry at place[k] of the reader's archive, and inside it on.
bool read_at(Reader& reader, const std::vector<uint32_t>& place, size_t k, std::string& bytes, std::string& why,
             const ArchiveBounds& bounds) {
    archive_entry* e = nullptr;
    for (uint32_t index = 0;; ++index) {
        const int r = reader.next(e);
        if (r == ARCHIVE_EOF) {
            why = "it is no longer in the archive";
            return false;
        }
        if (r < ARCHIVE_WARN) {
            why = reader.error();
            return false;
        }
        if (index < place[k]) continue;
        if (k + 1 == place.size()) return reader.read(bytes, bounds, why);
        std::string outer;
        if (!reader.read(outer, bounds, why)) return false;
        Reader inner;
        if (!inner.open_bytes(outer)) {
            why = inner.error();
            return false;
        }
        return read_at(inner, place, k + 1, bytes, why, bounds);
    }
}

}  // namespace

bool names_an_archive(const std::string& name) {
    const std::string n = ascii_lowered(name);
    for (const std::string_view end : {".zip", ".7z", ".lzh", ".lha", ".tar", ".tgz", ".tar.gz", ".tbz", ".tbz2",
                                       ".tar.bz2", ".txz", ".tar.xz", ".cab", ".iso", ".exe"})
        if (ends_with(n, end)) return true;
    return false;
}

namespace {

// An archive's contents, or a help file's bytes, once it is open.
ArchiveContents contents_of(Reader& reader, bool opened, uint64_t& held, bool later, const ArchiveBounds& bounds) {
    ArchiveContents contents;
    if (!opened) {
        contents.why = reader.error();
        return contents;
    }
    contents.opened = true;
    std::vector<uint32_t> place;
    walk(reader, std::string(), place, 0, bounds, held, later, contents);
    return contents;
}

// The bytes of the archive's own help files that the walk left, while
// held lasts, each reader of the file side by side taking every
// workers-th of them.
void read_left(const std::string& path, ArchiveContents& contents, uint64_t& held, size_t workers,
               const ArchiveBounds& bounds) {
    std::vector<ArchiveHelpFile*> left;
    for (ArchiveHelpFile& h : contents.help_files) {
        if (h.bytes || h.place.size() != 1 || h.size > held) continue;
        held -= h.size;
        left.push_back(&h);
    }
    if (left.empty()) return;
    workers = std::max<size_t>(1, std::min(workers, left.size()));
    std::vector<std::string> why(left.size());
    std::vector<std::shared_ptr<std::string>> bytes(left.size());
    std::atomic<bool> out_of_memory{false};
    side_by_side(workers, workers, [&](size_t w) {
        try {
            Reader reader;
            if (!reader.open_file(path)) {
                for (size_t k = w; k < left.size(); k += workers) why[k] = reader.error();
                return;
            }
            archive_entry* e = nullptr;
            size_t k = w;
            for (uint32_t index = 0; k < left.size(); ++index) {
                const int r = reader.next(e);
                if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) {
                    for (; k < left.size(); k += workers) why[k] = r == ARCHIVE_EOF ? "it is no longer in the archive" : reader.error();
                    return;
                }
                if (index != left[k]->place[0]) continue;
                bytes[k] = std::make_shared<std::string>();
                if (!reader.read(*bytes[k], bounds, why[k])) bytes[k].reset();
                k += workers;
            }
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) throw std::bad_alloc();
    std::vector<ArchiveHelpFile> kept;
    for (ArchiveHelpFile& h : contents.help_files) {
        const auto at = std::find(left.begin(), left.end(), &h);
        if (at != left.end()) {
            const size_t k = static_cast<size_t>(at - left.begin());
            if (!bytes[k]) {
                contents.skipped.push_back("'" + h.name + "': " + why[k]);
                continue;
            }
            held += h.size;
            if (bytes[k]->size() <= held) {
                held -= bytes[k]->size();
                h.size = bytes[k]->size();
                h.bytes = std::move(bytes[k]);
            }
        }
        kept.push_back(std::move(h));
    }
    contents.help_files = std::move(kept);
}

bool help_file_of(Reader& reader, bool opened, const std::vector<uint32_t>& place, std::string& bytes,
                  std::string& why, const ArchiveBounds& bounds) {
    if (place.empty() || !opened) {
        why = reader.error();
        return false;
    }
    return read_at(reader, place, 0, bytes, why, bounds);
}

}  // namespace

std::string unread_archive(const std::string& name) {
    const std::string n = ascii_lowered(name);
    if (ends_with(n, ".arj")) return "ARJ archives are not read";
    if (ends_with(n, ".wpi")) return "WarpIN archives are not read";
    return {};
}

ArchiveContents archive_contents(const std::string& path, uint64_t& held, size_t workers, const ArchiveBounds& bounds) {
    ArchiveContents contents;
    {
        Reader reader;
        contents = contents_of(reader, reader.open_file(path), held, true, bounds);
    }
    if (contents.opened) read_left(path, contents, held, workers, bounds);
    return contents;
}

ArchiveContents archive_contents_of_bytes(const std::string& bytes, uint64_t& held, const ArchiveBounds& bounds) {
    Reader reader;
    return contents_of(reader, reader.open_bytes(bytes), held, false, bounds);
}

bool read_archive_help_file(const std::string& path, const std::vector<uint32_t>& place, std::string& bytes,
                            std::string& why, const ArchiveBounds& bounds) {
    Reader reader;
    return help_file_of(reader, reader.open_file(path), place, bytes, why, bounds);
}

bool read_archive_help_file_of_bytes(const std::string& bytes, const std::vector<uint32_t>& place, std::string& out,
                                     std::string& why, const ArchiveBounds& bounds) {
    Reader reader;
    return help_file_of(reader, reader.open_bytes(bytes), place, out, why, bounds);
}

ArchiveBooks books_of_archive(const std::string& name, const std::string& bytes, const ArchiveBounds& bounds) {
    ArchiveBooks out;
    uint64_t held = std::numeric_limits<uint64_t>::max();  // each read as the walk finds it
    ArchiveContents contents = archive_contents_of_bytes(bytes, held, bounds);
    if (!contents.opened) {
        out.problems.push_back("cannot read archive '" + name + "': " + contents.why);
        return out;
    }
    for (const std::string& why : contents.skipped) out.problems.push_back("in archive '" + name + "': " + why);
    std::vector<std::string> names;
    for (ArchiveHelpFile& h : contents.help_files) {
        if (std::find(names.begin(), names.end(), h.name) != names.end()) {
            out.problems.push_back("in archive '" + name + "': '" + h.name +
                                   "' is there more than once: only the first is converted");
            continue;
        }
        names.push_back(h.name);
        std::string book, why;
        if (h.bytes) {
            book = std::move(*h.bytes);
        } else if (!read_archive_help_file_of_bytes(bytes, h.place, book, why, bounds)) {
            out.problems.push_back("cannot read help file '" + name + "/" + h.name + "': " + why);
            continue;
        }
        out.books.emplace_back(name + "/" + h.name, std::move(book));
    }
    return out;
}

std::string archive_formats_read() {
    std::string s = "ZIP, 7-Zip, LZH, tar, CAB and ISO 9660; gzip";
    if (archive_bzlib_version() != nullptr) s += ", bzip2";
    if (archive_liblzma_version() != nullptr) s += ", xz and LZMA";
    return s;
}

}  // namespace ipf
