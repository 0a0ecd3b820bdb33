#include "run/files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ipf {

namespace {

FileId id_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// Empties what fd leads to, when it is a regular file; devices and pipes
// have nothing to empty.
bool empty_file(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

}  // namespace

bool read_help_file(const std::string& path, FileBytes& bytes, FileId& id, std::string& why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    id = id_of(fd);
    // A regular file is read into a buffer of its size (one byte more, to
    // see the end in the same read); anything else grows as it comes.
    struct stat st;
    size_t cap = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 65536;
    bytes.data.reset(new uint8_t[cap]);
    bytes.size = 0;
    bool ok = true;
    for (;;) {
        if (bytes.size == cap) {
            std::unique_ptr<uint8_t[]> more(new uint8_t[cap * 2]);
            std::memcpy(more.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(more);
            cap *= 2;
        }
        ssize_t n = ::read(fd, bytes.data.get() + bytes.size, cap - bytes.size);
        if (n > 0) {
            bytes.size += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
        }
        break;
    }
    ::close(fd);
    return ok;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

OutputFile::Opened OutputFile::open(const std::string& path, const FileId& input, std::string& why) {
    // Opened without truncation first, so that a path leading to the help
    // file can be refused before anything is lost.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        why = std::strerror(errno);
        return Opened::failed;
    }
    id_ = id_of(fd_);
    if (id_ == input) {
        why = "it is the help file itself";
        return Opened::is_input;
    }
    if (!empty_file(fd_)) {
        why = std::strerror(errno);
        return Opened::failed;
    }
    return Opened::ok;
}

void OutputFile::write(const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd_, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw OutputError(n < 0 ? std::strerror(errno) : "nothing written");
        data += n;
        len -= static_cast<size_t>(n);
    }
}

void OutputFile::close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw OutputError(std::strerror(errno));
}

std::string marker_name(const std::string& output_path) {
    size_t keep = output_path.size() >= 4 ? output_path.size() - 4 : 0;
    return output_path.substr(0, keep) + ".&&&";
}

void make_marker(const std::string& name, const FileId& keep1, const FileId& keep2) {
    // Non-blocking, so that a pipe of that name without a reader cannot
    // hold the run up.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    FileId id = id_of(fd);
    if (!(id == keep1) && !(id == keep2)) empty_file(fd);
    ::close(fd);
}

}  // namespace ipf
