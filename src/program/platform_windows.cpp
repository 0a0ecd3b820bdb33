// The platform layer on Windows: wide (UTF-16) file functions for paths in
// any script and of any length, binary standard streams, and file identity
// by volume serial number and file index.
#include "program/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "program/temporaries.h"

namespace ipf::platform {

namespace {

// Two calls: the first, without a buffer, only measures; the second fills a string of that size.
// The length is passed rather than -1, so no terminator is counted. Empty input returns early
// because MultiByteToWideChar treats a length of 0 as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// With -1 as the length the count includes the terminator: for L"ab" n is 3 and the string gets 2
// bytes. The second call still writes all 3, its zero landing on the string's own terminator. n is
// 0 on failure and 1 for an empty argument, and both give an empty string.
std::string narrow(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// A path as the wide functions take it: a long one is made absolute and
// given the prefix that lets it be longer than MAX_PATH.
std::wstring wide_path(const std::string& path) {
    std::wstring w = widen(path);
    // MAX_PATH is 260, so a path of up to 247 units is passed on as it stands, relative or not.
    if (w.size() < MAX_PATH - 12) return w;
    // The prefix below turns off the system's own handling of relative parts and forward slashes,
    // so the path must be resolved first. Called without a buffer, the function returns the size
    // with the terminator; called with one, the length without it, which is why the string is cut
    // to the second result.
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return w;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // A network path takes another form of the prefix: \\server\share\f becomes
    // \\?\UNC\server\share\f, its two leading backslashes dropped, while C:\d\f becomes
    // \\?\C:\d\f.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The message of a system error, in the words the POSIX build uses.
std::string message(DWORD e) {
    // What the switch does not list is reported as a general input/output error.
    int code = EIO;
    switch (e) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            code = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            code = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            code = ENOSPC;
            break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            code = EPIPE;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            code = ENOMEM;
            break;
        case ERROR_DIRECTORY:
            code = EISDIR;
            break;
        default:
            break;
    }
    return std::strerror(code);
}

// A pipe, a console or a failed query gives an id with known false, which equals no other id, not
// even another unknown one. Such a handle is therefore never taken for the help file. The index is
// put together from two halves: high 1 and low 2 give 0x100000002.
FileId id_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return {};
    return {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, true};
}

// The attributes are looked at only after the query has filled them in; a failed query counts as
// not regular.
bool is_regular(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The size is trusted only for a regular file; for a pipe or a console read_whole() starts with
// its default buffer and lets it grow.
bool read_all(HANDLE h, FileBytes& bytes, std::string& why) {
    LARGE_INTEGER size{};
    const bool known = is_regular(h) && GetFileSizeEx(h, &size);
    return read_whole(known ? static_cast<uint64_t>(size.QuadPart) : 0, known, bytes, why,
                      [&](uint8_t* p, uint64_t room) -> int64_t {
                          DWORD got = 0;
                          // ReadFile counts in 32 bits, so one call asks for at most 1 GiB and
                          // read_whole() comes back for the rest. A file of 3 GiB takes three full
                          // reads, then one with a single byte of room, which returns 0 and so
                          // shows the end.
                          if (ReadFile(h, p, room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &got, nullptr))
                              return got;
                          const DWORD e = GetLastError();
                          if (e == ERROR_BROKEN_PIPE) return 0;  // the writing end of a pipe has closed: its end
                          why = message(e);
                          return -1;
                      });
}

}  // namespace

// This changes only what passes through the C runtime's descriptors; ReadFile and WriteFile, used
// on the handles below, do no translation in any case.
void start_program() {
    // The program writes its own CR LF: no stream may add another.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
    // The command line as the system has it, in UTF-16, rather than argv in
    // the ANSI code page, which loses the characters it lacks.
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(narrow(w[i]));
    // The array and its strings are one block, freed by this one call.
    LocalFree(w);
    return args;
}

// The attributes are those of the path itself, so a link is recognised here, before CreateFileW
// follows it. Any reparse point counts as a link. The id is filled in only once something has been
// opened, not for a missing path or a link that is not followed.
PathKind kind_of(const std::string& path, bool follow_link, FileId* id) {
    const std::wstring w = wide_path(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if (!follow_link && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return PathKind::link;
    // Access 0 asks for nothing but the file's properties, and without the backup flag a folder
    // could not be opened at all.
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathKind::missing;  // a link that leads nowhere
    if (id) *id = id_of(h);
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return PathKind::folder;
    return type == FILE_TYPE_DISK ? PathKind::regular : PathKind::other;
}

bool read_help_file(const std::string& path, FileBytes& bytes, FileId& id, std::string& why, bool regular_only) {
    HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = message(GetLastError());
        return false;
    }
    // Set before any refusal, so the caller has the id even when the reading fails.
    id = id_of(h);
    if (!is_regular(h) && GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        why = message(ERROR_DIRECTORY);
        return false;
    }
    // Folders are already gone here: what this refuses is a pipe or a device, before a byte is
    // read.
    if (regular_only && !is_regular(h)) {
        CloseHandle(h);
        why = "it is not a regular file";
        return false;
    }
    bool ok = read_all(h, bytes, why);
    CloseHandle(h);
    return ok;
}

// The handle belongs to the process and is not closed here.
bool read_standard_input(FileBytes& bytes, FileId& id, std::string& why) {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    id = id_of(h);
    return read_all(h, bytes, why);
}

// Windows has no SIGPIPE: a write to a pipe without a reader fails.
void report_broken_pipes() {}

// Counted over all processor groups, since one group holds at most 64; a result of 0 means failure
// and becomes 1.
unsigned processors() {
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

bool error_is_terminal() { return _isatty(2) != 0; }
bool output_is_terminal() { return _isatty(1) != 0; }

// The handle goes first: open_temporary() does not share deletion, so the file could not be
// deleted while it is open. After a successful put_in_place() temporary_ is empty and nothing is
// deleted.
OutputFile::~OutputFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    remove_temporary();
}

OutputFile::Opened OutputFile::open_temporary(const std::string& final_path, std::string& why) {
    static std::atomic<unsigned long> made{0};
    const std::string path = temporary_beside(final_path, GetCurrentProcessId(), made++, "/\\:");
    HANDLE h = INVALID_HANDLE_VALUE;
    temporaries().add(path, [&] {
        // CREATE_NEW fails when the name exists, so no file already there is ever opened or
        // overwritten. Other programs may read the file while it is written, but not write to it.
        h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    if (h == INVALID_HANDLE_VALUE) {
        why = message(GetLastError());
        return Opened::failed;
    }
    temporary_ = path;
    final_ = final_path;
    handle_ = reinterpret_cast<intptr_t>(h);
    id_ = id_of(h);
    regular_ = true;
    return Opened::ok;
}

// The file must be closed before it can be renamed. On each failure temporary_ keeps its name, and
// the destructor then removes the file.
bool OutputFile::put_in_place(std::string& why) {
    if (!close(why)) return false;
    const DWORD attributes = GetFileAttributesW(wide_path(final_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        why = "it is a symbolic link, which is not written through";
        return false;
    }
    // Without the flag that allows copying, this is a rename or nothing; the temporary file lies
    // in the folder of the final path, so no other volume is involved.
    if (!MoveFileExW(wide_path(temporary_).c_str(), wide_path(final_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = message(GetLastError());
        return false;
    }
    temporaries().drop(temporary_);
    temporary_.clear();
    return true;
}

// An empty name means there is nothing to remove, so a second call does nothing.
void OutputFile::remove_temporary() {
    if (temporary_.empty()) return;
    DeleteFileW(wide_path(temporary_).c_str());
    temporaries().drop(temporary_);
    temporary_.clear();
}

namespace {

// Runs on a thread of its own when the console asks the process to end.
BOOL WINAPI on_interrupt(DWORD) {
    temporaries().remove_all([](const std::string& p) { DeleteFileW(wide_path(p).c_str()); });
    return FALSE;  // the default handling then ends the process
}

}  // namespace

// Handlers are called last added first, so this one runs before the default one that ends the
// process.
void remove_temporaries_when_interrupted() { SetConsoleCtrlHandler(on_interrupt, TRUE); }

OutputFile::Opened OutputFile::open(const std::string& path, const FileId& input, std::string& why) {
    // Opened without truncation first, so that a path leading to the help
    // file (another letter case, a hard link) can be refused before
    // anything is lost.
    HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = message(GetLastError());
        return Opened::failed;
    }
    // adopt() keeps the handle even when it refuses the path, so the destructor closes it in both
    // cases.
    const Opened taken = adopt(reinterpret_cast<intptr_t>(h), id_of(h), input, why);
    regular_ = is_regular(h);
    return taken;
}

// SetEndOfFile cuts the file where the file pointer stands, hence the move to the start, from
// which write() then goes on. If the size cannot be read, the cut is tried all the same.
bool OutputFile::empty(std::string& why) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER size{};
    if (!regular_ || (GetFileSizeEx(h, &size) && size.QuadPart == 0)) return true;
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h)) return true;
    why = message(GetLastError());
    return false;
}

OutputFile::Opened OutputFile::open_standard_output(const FileId& input, std::string& why) {
    // Flushed and handed over: the text goes to the handle itself.
    std::fflush(stdout);
    HANDLE h;
    // The object gets a handle of its own, so that close() or the destructor leaves the process's
    // standard output open. Both share one file position, and regular_ stays false, so empty()
    // leaves the output alone.
    if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        why = message(GetLastError());
        return Opened::failed;
    }
    return adopt(reinterpret_cast<intptr_t>(h), id_of(h), input, why);
}

bool OutputFile::write(const char* data, size_t len) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // WriteFile also counts in 32 bits and may take less than it is offered, so the loop moves on
    // by what was really written. A call that writes nothing ends it as a failure rather than
    // repeat forever.
    while (len > 0) {
        DWORD put = 0;
        const DWORD piece = len > (1u << 30) ? (1u << 30) : static_cast<DWORD>(len);
        if (!WriteFile(h, data, piece, &put, nullptr) || put == 0) {
            const DWORD e = GetLastError();
            error_ = put == 0 && e == ERROR_SUCCESS ? "nothing written" : message(e);
            reader_gone_ = e == ERROR_BROKEN_PIPE || e == ERROR_NO_DATA;
            return false;
        }
        data += put;
        len -= put;
    }
    return true;
}

bool OutputFile::close(std::string& why) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Cleared before the result is known, so the destructor never closes the same handle twice.
    handle_ = -1;
    if (!CloseHandle(h)) {
        why = message(GetLastError());
        return false;
    }
    return true;
}

bool begins_like_help_file(const std::string& path, const FileId& id) {
    // Sharing writes lets this succeed while an OutputFile still has the file open for writing.
    HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    uint8_t head[3];
    DWORD got = 0;
    // The id is compared on the open handle, so a file put at the path meanwhile is not mistaken
    // for the one meant. A file of fewer than 3 bytes fails on got.
    const bool help = id_of(h) == id && is_regular(h) && ReadFile(h, head, sizeof head, &got, nullptr) &&
                      got == sizeof head && looks_like_help_file(head, sizeof head);
    CloseHandle(h);
    return help;
}

bool make_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why) {
    HANDLE h = CreateFileW(wide_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = message(GetLastError());
        return false;
    }
    FileId id = id_of(h);
    // The order matters: the kept files are recognised before anything is cut. A handle just
    // opened stands at offset 0, so SetEndOfFile empties the file without a move. A device or pipe
    // is left as it is and counts as made.
    const bool made = id == keep1 || id == keep2 || !is_regular(h) || SetEndOfFile(h);
    if (!made) why = message(GetLastError());
    CloseHandle(h);
    return made;
}

bool remove_marker(const std::string& name, const FileId& keep1, const FileId& keep2, std::string& why) {
    const std::wstring w = wide_path(name);
    // Opened as in kind_of(), so that a folder of that name is recognised and left alone. Links
    // are followed, so the id compared with the kept files is that of the file the name leads to.
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return true;  // no marker, or none we could reach
    const FileId id = id_of(h);
    const bool regular = is_regular(h);
    CloseHandle(h);
    if (!regular || id == keep1 || id == keep2) return true;
    // A marker that someone else removed in between is as good as removed here.
    if (DeleteFileW(w.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    why = message(GetLastError());
    return false;
}

void remove_empty_file(const std::string& path, const FileId& id) {
    const std::wstring w = wide_path(path);
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    const bool empty = id_of(h) == id && is_regular(h) && GetFileSizeEx(h, &size) && size.QuadPart == 0;
    // Closed before the deletion, because a deleted file stays until its last handle is closed.
    CloseHandle(h);
    if (empty) DeleteFileW(w.c_str());
}

}  // namespace ipf::platform
