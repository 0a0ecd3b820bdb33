// The file system side of a run: the help file, the output file, the marker.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <sys/types.h>

#include "text/textout.h"

namespace ipf {

// Which file a descriptor or path leads to, links followed.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator==(const FileId& o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};

// The bytes of a file, in a buffer that is never zero-filled first.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// Reads the whole help file. On failure returns false and says why.
bool read_help_file(const std::string& path, FileBytes& bytes, FileId& id, std::string& why);

// A write to the output file that did not go through.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output file: created if missing, emptied if present. Writes that
// fail, and a close that fails, throw OutputError.
class OutputFile : public ByteSink {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    enum class Opened { ok, failed, is_input };
    // Refuses, before emptying anything, a path that leads to the help file.
    Opened open(const std::string& path, const FileId& input, std::string& why);
    void write(const char* data, size_t len) override;
    void close();
    const FileId& id() const { return id_; }

private:
    int fd_ = -1;
    FileId id_;
};

// The marker file's name: the output path less its last four bytes, then
// ".&&&". A path of fewer than four bytes gives ".&&&".
std::string marker_name(const std::string& output_path);

// Creates the empty marker file, or empties an existing one, unless the
// name leads to one of the files in keep; failures are not reported.
void make_marker(const std::string& name, const FileId& keep1, const FileId& keep2);

}  // namespace ipf
