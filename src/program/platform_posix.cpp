// The platform layer on POSIX systems.
#include "program/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <csignal>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include "program/temporaries.h"

namespace ipf::platform {

namespace {

FileId id_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

bool is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Empties what fd leads to, when it is a regular file; devices and pipes
// have nothing to empty.
bool empty_file(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return !S_ISREG(st.st_mode) || ftruncate(fd, 0) == 0;
}

bool read_all(int fd, FileBytes& bytes, std::string& why) {
    struct stat st;
    const bool known = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return read_whole(known ? static_cast<uint64_t>(st.st_size) : 0, known, bytes, why,
                      [&](uint8_t* p, uint64_t room) -> int64_t {
                          for (;;) {
                              const ssize_t n = ::read(fd, p, static_cast<size_t>(room));
                              if (n >= 0) return n;
                              if (errno == EINTR) continue;
                              why = std::strerror(errno);
                              return -1;
                          }
                      });
}

}  // namespace

namespace {

// A mapped help file that shrinks while it is read makes a read past its
// new end fault: that ends the run as a help file that cannot be read.
void help_file_changed(int) {
    static const char message[] = "ipftext: the help file changed while it was being read\n";
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(1);
}

// Maps a regular file, as far as a conversion can reach into it: no copy,
// and no memory of its own for what is never read.
bool map_file(int fd, FileBytes& bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const size_t len = static_cast<size_t>(size < reachable_bytes ? size : reachable_bytes);
    // Not populated ahead: the threads that read the pages fault them in
    // side by side, which costs less than one thread mapping them all first.
    void* p = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    struct sigaction sa {};
    sa.sa_handler = help_file_changed;
    sigaction(SIGBUS, &sa, nullptr);
    bytes.mapped = static_cast<const uint8_t*>(p);
    bytes.size = len;
    bytes.mapping = std::shared_ptr<void>(p, [len](void* q) { munmap(q, len); });
    return true;
}

}  // namespace

void start_program() {
#if defined(__GLIBC__)
    // The rendering's text buffers (about half a megabyte each) are taken
    // from the heap and reused there, rather than mapped and unmapped one by
    // one: unmapping costs every processor that ran a thread a flush.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // A heap grows, and shrinks back, in steps of this much rather than of
    // 128 KiB: each step changes the process's mappings, which holds up
    // the page faults of every other thread while it is made, and a book
    // of a megabyte took some forty of them. Room that is not touched
    // takes no memory.
    mallopt(M_TOP_PAD, 8 << 20);
#endif
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

PathKind kind_of(const std::string& path, bool follow_link, FileId* id) {
    struct stat st;
    if ((follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return PathKind::missing;
    if (id) *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
    return S_ISREG(st.st_mode)   ? PathKind::regular
           : S_ISDIR(st.st_mode) ? PathKind::folder
           : S_ISLNK(st.st_mode) ? PathKind::link
                                 : PathKind::other;
}

bool read_help_file(const std::string& path, FileBytes& bytes, FileId& id, std::string& why, bool regular_only) {
    // Non-blocking where only a regular file is wanted: a pipe of that name
    // must not hold the run up before it is seen to be one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    id = id_of(fd);
    if (regular_only && !is_regular(fd)) {
        ::close(fd);
        why = "it is not a regular file";
        return false;
    }
    bool ok = map_file(fd, bytes) || read_all(fd, bytes, why);
    ::close(fd);
    return ok;
}

bool read_standard_input(FileBytes& bytes, FileId& id, std::string& why) {
    id = id_of(STDIN_FILENO);
    return map_file(STDIN_FILENO, bytes) || read_all(STDIN_FILENO, bytes, why);
}

void report_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

unsigned processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

#if defined(__EMSCRIPTEN__)
// Under Node.js every standard stream looks like a terminal to the C
// library: Node.js itself knows.
bool error_is_terminal() { return EM_ASM_INT({ return process.stderr.isTTY ? 1 : 0; }) != 0; }
bool output_is_terminal() { return EM_ASM_INT({ return process.stdout.isTTY ? 1 : 0; }) != 0; }
#else
bool error_is_terminal() { return isatty(2) == 1; }
bool output_is_terminal() { return isatty(1) == 1; }
#endif

OutputFile::~OutputFile() {
    if (handle_ >= 0) {
        give_back();
        ::close(static_cast<int>(handle_));
    }
    remove_temporary();
}

OutputFile::Opened OutputFile::open_temporary(const std::string& final_path, std::string& why) {
    static std::atomic<unsigned long> made{0};
    const std::string path = temporary_beside(final_path, static_cast<unsigned long>(getpid()), made++, "/");
    int fd = -1;
    // New, never a file or a link that was there.
    temporaries().add(path, [&] {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (fd < 0) {
        why = std::strerror(errno);
        return Opened::failed;
    }
    temporary_ = path;
    final_ = final_path;
    handle_ = fd;
    id_ = id_of(fd);
    regular_ = true;
    fresh_ = true;
    return Opened::ok;
}

bool OutputFile::put_in_place(std::string& why) {
    if (!close(why)) return false;
    struct stat st;
    if (::lstat(final_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        why = "it is a symbolic link, which is not written through";
        return false;
    }
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    temporaries().drop(temporary_);
    temporary_.clear();
    return true;
}

void OutputFile::remove_temporary() {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    temporaries().drop(temporary_);
    temporary_.clear();
}

#if defined(__EMSCRIPTEN__)
// Node.js ends the process on these signals itself; no thread can watch.
void remove_temporaries_when_interrupted() {}
#else
void remove_temporaries_when_interrupted() {
    static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    static sigset_t set;
    sigemptyset(&set);
    for (const int sig : ending) sigaddset(&set, sig);
    // Every thread started after this one keeps these signals blocked; the
    // watcher alone takes them, as plain code rather than in a handler.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    try {
        std::thread([] {
            int sig = 0;
            while (sigwait(&set, &sig) != 0) {
            }
            temporaries().remove_all([](const std::string& p) { ::unlink(p.c_str()); });
            // Ended by the signal itself, as the caller of the run expects.
            std::signal(sig, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            ::raise(sig);
            _exit(128 + sig);
        }).detach();
    } catch (...) {
        // No watcher: the signals end the run as before, temporaries left.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}
#endif

OutputFile::Opened OutputFile::open(const std::string& path, const FileId& input, std::string& why) {
    // Opened without truncation first, so that a path leading to the help
    // file can be refused before anything is lost.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return Opened::failed;
    }
    const Opened taken = adopt(fd, id_of(fd), input, why);
    regular_ = is_regular(fd);
    return taken;
}

bool OutputFile::empty(std::string& why) {
    // An empty file is left as it is: truncating it would change nothing
    // but make some file systems (ext4) flush the whole new text on close.
    struct stat st;
    if (!regular_) return true;
    const int fd = static_cast<int>(handle_);
    fresh_ = (fstat(fd, &st) == 0 && st.st_size == 0) || ftruncate(fd, 0) == 0;
    if (fresh_) return true;
    why = std::strerror(errno);
    return false;
}

// Writing into room that the file system has set aside costs it less than
// writing where it must find room as it goes (on ext4 a quarter less). The
// room is reserved past the end of the file, which keeps its size, a step
// ahead of the writing; the file system reserves it past any file-size
// limit, which the writing still meets as before. A file system that
// cannot reserve is left to write as it does.
void OutputFile::reserve(size_t len) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // Only a long text gains more than the giving back costs (on ext4 about
    // half a millisecond); then as much again as is written, up to 16 MiB.
    constexpr uint64_t least = uint64_t{8} << 20, most = uint64_t{16} << 20;
    if (!fresh_ || written_ < least || written_ + len <= reserved_) return;
    const uint64_t to = written_ + len + (written_ < most ? written_ : most);
    const uint64_t from = reserved_ > written_ ? reserved_ : written_;
    if (fallocate(static_cast<int>(handle_), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(to - from)) == 0)
        reserved_ = to;
    else
        fresh_ = false;
#else
    (void)len;
#endif
}

// What the writing did not fill goes back to the file system: cutting the
// file at its own size frees the room past its end.
bool OutputFile::give_back() {
    if (reserved_ <= written_) return true;
    reserved_ = 0;
    return ftruncate(static_cast<int>(handle_), static_cast<off_t>(written_)) == 0;
}

OutputFile::Opened OutputFile::open_standard_output(const FileId& input, std::string& why) {
    return adopt(STDOUT_FILENO, id_of(STDOUT_FILENO), input, why);
}

bool OutputFile::write(const char* data, size_t len) {
    const int fd = static_cast<int>(handle_);
    reserve(len);
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? std::strerror(errno) : "nothing written";
            reader_gone_ = n < 0 && errno == EPIPE;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
        written_ += static_cast<uint64_t>(n);
    }
    return true;
}

bool OutputFile::close(std::string& why) {
    const bool given_back = give_back();
    const int error = errno;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (!given_back) {
        why = std::strerror(error);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool begins_like_help_file(const std::string& path, const FileId& id) {
    // A file too short to begin as a help file, a new output above all,
    // needs no opening.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 3) return false;
    // Non-blocking, so that a pipe of that name cannot hold the run up.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[3];
    const bool help = id_of(fd) == id && is_regular(fd) && ::pread(fd, head, sizeof head, 0) == sizeof head &&
                      looks_like_help_file(head, sizeof head);
    ::close(fd);
    return help;
}

bool make_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why) {
    // Non-blocking, so that a pipe of that name without a reader cannot
    // hold the run up.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    FileId id = id_of(fd);
    bool made = id == keep1 || id == keep2 || empty_file(fd);
    if (!made) why = std::strerror(errno);
    ::close(fd);
    return made;
}

bool remove_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return true;  // no marker, or none we could reach
    if (!S_ISREG(st.st_mode)) return true;           // no marker of ours: a folder or a device
    const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
    if (id == keep1 || id == keep2) return true;
    if (::unlink(name.c_str()) == 0 || errno == ENOENT) return true;
    why = std::strerror(errno);
    return false;
}

void remove_empty_file(const std::string& path, const FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
    if (FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true} == id) ::unlink(path.c_str());
}

}  // namespace ipf::platform
