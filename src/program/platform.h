// What the program needs of the system: the help file's bytes, the output
// file, the marker file. One implementation per platform sits behind it.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <ipftext.hpp>

namespace ipf::platform {

// Which file a path or an open file leads to, links followed: a device and
// an inode, or a volume and a file index.
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool known = false;
    bool operator==(const FileId& o) const { return known && o.known && volume == o.volume && index == o.index; }
};

// The bytes of the help file: read into memory, or mapped.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
    const uint8_t* mapped = nullptr;  // when set, the bytes are here, not in data
    std::shared_ptr<void> mapping;    // undoes the mapping when it goes
    const uint8_t* bytes() const { return mapped ? mapped : data.get(); }
};

// The help-file bytes that a conversion can ever reach: every offset in a
// help file is a 32-bit number, and the farthest read from one is a section
// record's text and word table after it. Bytes past this are never read.
inline constexpr uint64_t reachable_bytes = (uint64_t{1} << 32) + 8 + 65535 + 2 * 255;

// Reads a stream to its end into bytes, through read_some(buffer, room),
// which returns the bytes it read, 0 at the end, or -1 on failure (with
// why set). A stream of known size fits a buffer of that size and one byte
// more, to see the end in the same read; anything else grows as it comes.
// Nothing past reachable_bytes is kept: no conversion reads it.
template <class ReadSome>
bool read_whole(uint64_t known_size, bool known, FileBytes& bytes, std::string& why, ReadSome&& read_some) {
    uint64_t cap = known ? known_size + 1 : 65536;
    if (cap > reachable_bytes + 1) cap = reachable_bytes + 1;
    auto too_large = [&] {
        bytes = {};
        why = "too large to hold in memory";
        return false;
    };
    // Where memory is addressed in 32 bits, no more than that can be held.
    constexpr uint64_t most_held = std::numeric_limits<size_t>::max();
    if (cap > most_held) return too_large();
    bytes.data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(cap)]);
    if (!bytes.data) return too_large();
    bytes.size = 0;
    for (;;) {
        if (bytes.size == cap) {
            if (cap > reachable_bytes) return true;
            const uint64_t grown = cap * 2 < reachable_bytes + 1 ? cap * 2 : reachable_bytes + 1;
            if (grown > most_held) return too_large();
            std::unique_ptr<uint8_t[]> more(new (std::nothrow) uint8_t[static_cast<size_t>(grown)]);
            if (!more) return too_large();
            std::memcpy(more.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(more);
            cap = grown;
        }
        const int64_t n = read_some(bytes.data.get() + bytes.size, cap - bytes.size);
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.size += static_cast<size_t>(n);
    }
}

// Sets the process up before anything is read or written: standard
// streams that pass bytes as they are, where a system would change them.
void start_program();

// The command line's arguments, the program's own name first, in UTF-8
// where the system knows their characters.
std::vector<std::string> arguments(int argc, char** argv);

// What a path names. With follow_link a link is followed to what it leads
// to; without, a link at the end of the path is a link.
enum class PathKind { missing, regular, folder, link, other };
PathKind kind_of(const std::string& path, bool follow_link, FileId* id = nullptr);

// Reads the whole help file, or the whole of standard input. On failure
// returns false and says why. With regular_only, anything but a regular
// file (a pipe, a device) is refused unread: opening it can never block.
bool read_help_file(const std::string& path, FileBytes& bytes, FileId& id, std::string& why,
                    bool regular_only = false);
bool read_standard_input(FileBytes& bytes, FileId& id, std::string& why);

// Makes a write to a pipe whose reader has gone fail with an error, rather
// than end the process by a signal.
void report_broken_pipes();

// The processors this process may run on.
unsigned processors();

// Whether standard error is a terminal (where a progress line can update).
bool error_is_terminal();
// Whether standard output is a terminal (which an e-book's bytes would garble).
bool output_is_terminal();

// The output file: created if missing, emptied if present. A write that
// fails makes write() return false and keeps the reason.
class OutputFile : public Sink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    enum class Opened { ok, failed, is_input };
    // Opens the file, or creates it, without emptying it; refuses a path
    // that leads to the help file.
    Opened open(const std::string& path, const FileId& input, std::string& why);
    // Empties a regular file that open() opened; false, with the reason,
    // when that fails.
    bool empty(std::string& why);
    // Standard output, as it is: never emptied, but refused all the same
    // when it leads to the help file.
    Opened open_standard_output(const FileId& input, std::string& why);
    bool write(const char* data, size_t len) override;
    // Closes the file; false, with the reason, when the close fails.
    bool close(std::string& why);

    // The other way of writing a file: under a temporary name in the folder
    // of its final path, put in place whole by put_in_place(), so that a run
    // stopped at any moment leaves at the final path either what was there
    // or a complete text. The temporary file is new and empty.
    Opened open_temporary(const std::string& final_path, std::string& why);
    // Closes the temporary file and renames it to its final path, unless
    // that path has become a link meanwhile; false, with the reason, and
    // the temporary file removed, when it cannot.
    bool put_in_place(std::string& why);
    const FileId& id() const { return id_; }
    // Whether it is a regular file that open() opened: only such a file is
    // emptied, and gets a marker.
    bool regular() const { return regular_; }
    // Why the last write failed, and whether it failed because the
    // reader of a pipe has gone (which a filter takes quietly).
    const std::string& error() const { return error_; }
    bool reader_gone() const { return reader_gone_; }

private:
    // Takes an open handle, unless it leads to the help file.
    Opened adopt(intptr_t handle, const FileId& id, const FileId& input, std::string& why) {
        handle_ = handle;
        id_ = id;
        if (!(id_ == input)) return Opened::ok;
        why = "it is the help file itself";
        return Opened::is_input;
    }

    // Asks the file system for room ahead of the writing, where it can
    // give it; gives back what the writing did not fill.
    void reserve(size_t len);
    bool give_back();

    // Removes the temporary file, when one is left.
    void remove_temporary();

    intptr_t handle_ = -1;
    std::string temporary_, final_;  // of open_temporary()
    FileId id_;
    bool regular_ = false;
    std::string error_;
    bool reader_gone_ = false;
    // Of a file that empty() left empty: the bytes written so far, and the
    // offset up to which room is reserved.
    bool fresh_ = false;
    uint64_t written_ = 0;
    uint64_t reserved_ = 0;
};

// From here on, an interruption of the process (Ctrl-C, a request to end
// it) removes every temporary file that open_temporary() made and that is
// not yet in place, then ends the process as the interruption would have.
// Called before any thread starts.
void remove_temporaries_when_interrupted();

// Whether the file at path, which must be the file id names, begins as a
// help file does. False when it cannot be read or is another file.
bool begins_like_help_file(const std::string& path, const FileId& id);

// Creates the empty marker file, or empties an existing one, unless the
// name leads to one of the files in keep (which are left alone). False,
// with the reason, when no marker could be made.
bool make_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why);

// Removes the marker file, unless the name leads to one of the files in
// keep. False, with the reason, when a marker stays that should have gone.
bool remove_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why);

// Removes the file at path when it is still the regular file `id` and holds
// nothing: an output that a failed run emptied and wrote nothing into.
void remove_empty_file(const std::string& path, const FileId& id);

}  // namespace ipf::platform
