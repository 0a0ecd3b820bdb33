#include "program/archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "archives/archives.h"
#include "helpfile/helpfile.h"
#include "markup/characters.h"
#include "text/words_read.h"
#include "helpfile/ascii.h"
#include "markup/formats.h"
#include "program/conversion.h"
#include "program/messages.h"
#include "program/platform.h"
#include "shelf/library_page.h"
#include "shelf/search.h"

namespace ipf {

namespace fs = std::filesystem;
namespace sys = platform;

namespace {

bool names_a_help_file(const fs::path& p) {
    const std::string ext = ascii_lowered(to_utf8(p.extension()));
    return ext == ".inf" || ext == ".hlp";
}

std::string added_extension(Format f) { return std::string(format_name(f).extension); }

// A path that compares with another as a name, where no file stands yet:
// in one letter case where the system ignores the case.
std::string comparable_name(std::string s) {
#ifdef _WIN32
    s = ascii_lowered(s);
#endif
    return s;
}

// A file's identity as the file system keeps it, to compare files however
// they are named (another path, a link, another letter case).
using Identity = std::pair<uint64_t, uint64_t>;
Identity identity(const sys::FileId& id) { return {id.volume, id.index}; }

struct Job {
    std::string input;     // the help file, as the search found it ("A.ZIP/B.INF" inside an archive)
    std::string relative;  // its place under the output folder, without the added extension
    std::string output;
    std::string folder;  // the output's
    sys::FileId id;      // the input's, when it could be seen
    std::string archive;          // the file of the archive that holds it, if one does
    std::vector<uint32_t> place;  // its entry there (archive_contents)
    std::shared_ptr<const std::string> held;  // its bytes, read as the archive was walked
    bool searched = false;  // found by the search of a folder or an archive, not named
    bool link = false;      // named by a link
    uint64_t size = 0;
    bool skipped = false;  // found by a search, and not a help file
    Conversion result;
    // Since its last reading: whether its outputs may be written, whether
    // the folder of its pictures is made, and what the writing warned of.
    bool prepared = false;
    bool pictures_folder = false;
    std::vector<std::string> written_warnings;
};

// What the search found: the help files, the folders searched, and what
// could not be searched.
struct Found {
    std::vector<Job> jobs;
    std::set<Identity> folders;  // searched
    std::vector<std::string> problems;
    std::vector<std::string> skipped;  // why each input that is not a regular file was left unopened
    // What the help files of archives may hold in memory from their
    // finding to their conversion; past it, each is read again.
    uint64_t held = uint64_t{256} << 20;
};

// Takes a file to convert; anything that is not a regular file (a pipe, a
// device, a socket) is skipped unopened. A path that leads nowhere stays,
// to fail as a file that cannot be read.
void add(Found& found, const fs::path& file, std::string relative, bool searched) {
    Job j;
    j.input = to_utf8(file);
    const sys::PathKind kind = sys::kind_of(j.input, true, &j.id);
    if (kind != sys::PathKind::regular && kind != sys::PathKind::missing) {
        found.skipped.push_back("skipped '" + j.input + "': it is not a regular file");
        return;
    }
    j.relative = std::move(relative);
    j.searched = searched;
    j.link = sys::kind_of(j.input, false) == sys::PathKind::link;
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    j.size = ec ? 0 : size;
    found.jobs.push_back(std::move(j));
}

// The help files inside an archive, each under the archive's place as a
// folder ("CD.ISO/BOOKS/A.INF"); what the archive holds that cannot be
// read fails by its name.
void add_archive(Found& found, const fs::path& file, const std::string& relative) {
    const std::string path = to_utf8(file);
    const ArchiveContents contents = archive_contents(path, found.held, sys::processors());
    if (!contents.opened) {
        // A program is no archive, unless it is a self-extracting one.
        if (ascii_lowered(to_utf8(file.extension())) != ".exe")
            found.problems.push_back("cannot read archive '" + path + "': " + contents.why);
        return;
    }
    for (const std::string& why : contents.skipped) found.problems.push_back("in archive '" + path + "': " + why);
    std::set<std::string> names;
    for (const ArchiveHelpFile& h : contents.help_files) {
        if (!names.insert(comparable_name(h.name)).second) {
            found.problems.push_back("in archive '" + path + "': '" + h.name +
                                     "' is there more than once: only the first is converted");
            continue;
        }
        Job j;
        j.input = path + "/" + h.name;
        j.relative = relative + "/" + h.name;
        j.archive = path;
        j.place = h.place;
        j.held = h.bytes;
        j.size = h.size;
        j.searched = true;
        found.jobs.push_back(std::move(j));
    }
}

// Every file named *.inf or *.hlp, in any letter case, in the folder and
// the folders inside it, and those in the archives there; a link to a
// folder is not followed, so that no link can lead the search in circles
// or out of the folder.
void search(Found& found, const fs::path& top) {
    std::vector<fs::path> todo{top};
    while (!todo.empty()) {
        const fs::path folder = todo.back();
        todo.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::error_code ec2;
            if (e.is_directory(ec2)) {
                if (!e.is_symlink(ec2)) todo.push_back(e.path());
                continue;
            }
            if (names_a_help_file(e.path())) add(found, e.path(), to_utf8(e.path().lexically_relative(top)), true);
            else if (names_an_archive(to_utf8(e.path().filename())) && e.is_regular_file(ec2))
                add_archive(found, e.path(), to_utf8(e.path().lexically_relative(top)));
            else if (const std::string why = unread_archive(to_utf8(e.path().filename())); !why.empty())
                found.problems.push_back("cannot read archive '" + to_utf8(e.path()) + "': " + why);
        }
        if (ec) found.problems.push_back("cannot search folder '" + to_utf8(folder) + "': " + ec.message());
    }
}

// Whether a folder lies inside one of the folders (or is one), by the
// identities of the folders it lies in: its links are resolved, and
// where it does not exist yet, the folders that would hold it count.
bool inside_any(const std::string& folder, const std::set<Identity>& folders) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(from_utf8(folder), ec).lexically_normal();
    fs::path at = fs::weakly_canonical(absolute, ec);
    if (ec) at = absolute;
    for (;;) {
        sys::FileId id;
        if (sys::kind_of(to_utf8(at), true, &id) == sys::PathKind::folder && folders.count(identity(id))) return true;
        const fs::path up = at.parent_path();
        if (up == at || up.empty()) return false;
        at = up;
    }
}

// The first folder from the output folder down to the folder of a file
// that is a link, or an empty string; the folders already seen are not
// looked at again.
std::string link_among_folders(const std::string& out_dir, const std::string& relative_folder,
                               std::set<std::string>& seen) {
    fs::path at = from_utf8(out_dir);
    for (const fs::path& part : from_utf8(relative_folder)) {
        at /= part;
        const std::string path = to_utf8(at);
        if (!seen.insert(path).second) continue;
        if (sys::kind_of(path, false) == sys::PathKind::link) return path;
    }
    return {};
}

// The progress line on a terminal: files done, bytes read, time, estimate.
class Progress {
public:
    Progress(std::FILE* err, bool shown, size_t files, uint64_t bytes)
        : err_(err), shown_(shown), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {}
    void show(size_t done, uint64_t read) {
        if (!shown_) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char line[160];
        int n = std::snprintf(line, sizeof line, "ipftext: %zu of %zu files, %.1f MB read, %.1f s", done, files_,
                              static_cast<double>(read) / 1e6, s);
        if (read > 0 && read < bytes_ && n > 0 && static_cast<size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), ", about %.0f s left",
                               s * static_cast<double>(bytes_ - read) / static_cast<double>(read));
        const size_t len = std::min(static_cast<size_t>(n > 0 ? n : 0), sizeof line - 1);
        std::fprintf(err_, "\r%.*s%*s", static_cast<int>(len), line, static_cast<int>(width_ > len ? width_ - len : 0),
                     "");
        std::fflush(err_);
        width_ = std::max(width_, len);
    }
    // Clears the line, before the summary.
    void clear() {
        if (!shown_ || width_ == 0) return;
        std::fprintf(err_, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(err_);
    }

private:
    std::FILE* err_;
    const bool shown_;
    const size_t files_;
    const uint64_t bytes_;
    const std::chrono::steady_clock::time_point start_;
    size_t width_ = 0;
};

// "1 help file", "2 help files".
std::string count_of(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What an archive run writes besides the files: the paths of its library
// page, of its search index's table and of the folder of its parts, and
// whether it writes them (HTML pages).
struct Library {
    Library(const Options& o, bool any)
        : written(o.settings.format == Format::html && any),
          page_path(to_utf8(from_utf8(o.out_dir) / "index.html")),
          search_path(to_utf8(from_utf8(o.out_dir) / search_index_name)),
          parts_path(to_utf8(from_utf8(o.out_dir) / search_parts_folder)) {}
    const bool written;
    const std::string page_path, search_path, parts_path;
};


// The help files that the inputs name: those named, and those in the
// folders named, each with its output (the extension ext added), in the
// order of their outputs. A file named twice (by a folder and a glob, or
// through a link) is converted once, under the name that is not a link.
Found find_help_files(const Options& o, const std::string& ext) {
    Found found;
    for (const std::string& input : o.inputs) {
        const fs::path p = from_utf8(input);
        sys::FileId id;
        if (sys::kind_of(input, true, &id) == sys::PathKind::folder) {
            found.folders.insert(identity(id));
            search(found, p);
        } else if (names_an_archive(to_utf8(p.filename())) && !names_a_help_file(p) &&
                   sys::kind_of(input, true) == sys::PathKind::regular) {
            add_archive(found, p, to_utf8(p.filename()));
        } else {
            // Anything else is taken as a help file: one that cannot be
            // read fails as such.
            add(found, p, to_utf8(p.filename()), false);
        }
    }
    for (Job& j : found.jobs) {
        j.output = to_utf8(from_utf8(o.out_dir) / from_utf8(j.relative)) + ext;
        j.folder = to_utf8(from_utf8(j.output).parent_path());
    }
    std::sort(found.jobs.begin(), found.jobs.end(), [](const Job& a, const Job& b) { return a.output < b.output; });
    std::map<Identity, size_t> first;
    std::vector<bool> again(found.jobs.size());
    for (size_t k = 0; k < found.jobs.size(); ++k) {
        const Job& j = found.jobs[k];
        if (!j.id.known) continue;
        const auto [at, added] = first.emplace(identity(j.id), k);
        if (added) continue;
        if (found.jobs[at->second].link && !j.link) {
            again[at->second] = true;
            at->second = k;
        } else {
            again[k] = true;
        }
    }
    std::vector<Job> kept;
    for (size_t k = 0; k < found.jobs.size(); ++k)
        if (!again[k]) kept.push_back(std::move(found.jobs[k]));
    found.jobs = std::move(kept);
    return found;
}

// Why the library page may not be written over what stands there: a file
// that is no library page of this program, or the library of an earlier
// run that lists books this one does not convert, which the new page and
// search would drop while their pages stay. (Merged, the earlier books'
// links and this run's could not be resolved together: their files are
// not read again.) Empty when it may: nothing there, or a library of no
// book that this run leaves out.
std::string refusal_of_earlier_library(const Options& o, const Found& found, const Library& library) {
    if (sys::kind_of(library.page_path, false) != sys::PathKind::regular) return {};
    sys::FileBytes bytes;
    sys::FileId id;
    std::string why;
    if (!sys::read_help_file(library.page_path, bytes, id, why, true))
        return "cannot read '" + library.page_path + "', which the library page would replace: " + why;
    const std::optional<std::vector<std::string>> earlier =
        pages_of_library(std::string_view(reinterpret_cast<const char*>(bytes.bytes()), bytes.size));
    if (!earlier)
        return "the output folder '" + o.out_dir + "' holds an index.html that is no library page of this program: "
               "choose another folder, or move that file away";
    std::set<std::string> pages;
    for (const Job& j : found.jobs) pages.insert(url_of(j.relative + ".html"));
    std::vector<std::string> dropped;
    for (const std::string& page : *earlier)
        if (!pages.count(page)) dropped.push_back(path_of_url(page.substr(0, page.size() - std::min<size_t>(page.size(), 5))));
    if (dropped.empty()) return {};
    return "the output folder '" + o.out_dir + "' holds the library of an earlier run, which lists " +
           count_of(dropped.size(), "book", "books") + " that this run does not convert ('" + dropped.front() + "'" +
           (dropped.size() > 1 ? " and " + std::to_string(dropped.size() - 1) + " more" : std::string()) +
           "): convert them together in one run, or choose another folder";
}

// Why the run may not write what it would, before it writes anything: an
// output that could overwrite an input, that a search of this run would
// find, that is a link or leads through one, or that two files share; empty
// when it may.
std::string refusal_of_outputs(const Options& o, const Found& found, const std::string& ext, const Library& library) {
    if (inside_any(o.out_dir, found.folders))
        return "the output folder '" + o.out_dir + "' lies inside a folder that is searched for help files: "
               "choose one outside it";
    std::set<Identity> inputs;
    for (const Job& j : found.jobs)
        if (j.id.known) inputs.insert(identity(j.id));
    // What stands at an output path already: never a link, never an input.
    auto refusal = [&](const std::string& path) -> std::string {
        sys::FileId id;
        const sys::PathKind kind = sys::kind_of(path, false, &id);
        if (kind == sys::PathKind::link) return "is a symbolic link, which is not written through";
        if (kind == sys::PathKind::regular && inputs.count(identity(id))) return "is itself a file that this run reads";
        return {};
    };
    std::map<std::string, const Job*> outputs;
    std::set<std::string> folders_seen;
    for (const Job& j : found.jobs) {
        const std::string folder = to_utf8(from_utf8(j.relative).parent_path());
        if (const std::string link = link_among_folders(o.out_dir, folder, folders_seen); !link.empty())
            return "the output folder '" + link + "' is a symbolic link, which is not written through";
        if (const std::string why = refusal(j.output); !why.empty())
            return "the output '" + j.output + "' of '" + j.input + "' " + why;
        if (const auto [at, added] = outputs.emplace(comparable_name(j.relative + ext), &j); !added)
            return "'" + at->second->input + "' and '" + j.input + "' would both be written to '" + j.output + "'";
    }
    if (library.written) {
        for (const auto& [path, name] :
             {std::pair{library.page_path, "index.html"}, std::pair{library.search_path, search_index_name}}) {
            std::string why = refusal(path);
            if (why.empty() && outputs.count(comparable_name(name))) why = "would overwrite a page of this run";
            if (!why.empty()) return "the index '" + path + "' " + why;
        }
        if (sys::kind_of(library.parts_path, false) == sys::PathKind::link)
            return "the index's folder '" + library.parts_path + "' is a symbolic link, which is not written through";
        return refusal_of_earlier_library(o, found, library);
    }
    return {};
}

// The run's help files as the shelf converts them: each read from its file
// when the shelf asks, its files written whole (under a temporary name,
// then renamed), and a progress line on a terminal.
class RunShelf final : public ShelfBooks {
public:
    RunShelf(const Options& o, std::vector<Job>& jobs, const std::map<std::string, std::string>& folder_problems,
             std::FILE* err)
        : o_(o), jobs_(jobs), folder_problems_(folder_problems),
          progress_(err, !o.quiet && sys::error_is_terminal(), jobs.size(), total_size(jobs)) {}

    size_t count() const override { return jobs_.size(); }
    std::string name(size_t k) const override { return jobs_[k].relative; }
    bool only_if_help_file(size_t k) const override { return jobs_[k].searched; }
    uint64_t size_hint(size_t k) const override { return jobs_[k].size; }

    // A file whose folder could not be made fails unread.
    bool read(size_t k, const std::function<void(const uint8_t*, size_t)>& use) override {
        Job& j = jobs_[k];
        j.prepared = j.pictures_folder = false;
        if (const std::string& problem = folder_problems_.at(j.folder); !problem.empty()) {
            j.result.status = 2;
            j.result.error = "cannot make the folder of '" + j.output + "': " + problem;
            return false;
        }
        if (j.held) {
            j.result = {};
            j.written_warnings.clear();
            use(reinterpret_cast<const uint8_t*>(j.held->data()), j.held->size());
            return true;
        }
        if (!j.archive.empty()) {
            std::string bytes, why;
            if (!read_archive_help_file(j.archive, j.place, bytes, why)) {
                j.result.status = 1;
                j.result.error = "cannot read help file '" + j.input + "': " + why;
                return false;
            }
            j.result = {};
            j.written_warnings.clear();
            use(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            return true;
        }
        sys::FileBytes bytes;
        sys::FileId id;
        std::string why;
        if (!sys::read_help_file(j.input, bytes, id, why, true)) {
            j.result.status = 1;
            j.result.error = "cannot read help file '" + j.input + "': " + why;
            return false;
        }
        j.result = {};
        j.written_warnings.clear();
        use(bytes.bytes(), bytes.size);
        return true;
    }

    bool entry(size_t k, EntryKind kind, std::string_view name, const char* data, size_t size) override {
        const std::string path = to_utf8(from_utf8(o_.out_dir) / from_utf8(std::string(name)));
        if (k == jobs_.size()) {  // the library page and its index
            std::string why;
            if (name.find('/') != std::string_view::npos && !parts_folder_) {
                why = make_output_folder(to_utf8(from_utf8(path).parent_path()));
                parts_folder_ = why.empty();
            }
            if (why.empty()) why = write_whole_file(path, std::string(data, size), o_.force);
            if (!why.empty()) library_problems.push_back(std::move(why));
            return why.empty();
        }
        Job& j = jobs_[k];
        // Before its first file, what stands at the book's output is
        // looked at, and an earlier run's marker removed.
        if (!j.prepared) {
            if (std::string why = prepare_whole_output(j.output, j.id, o_.force); !why.empty()) {
                j.result.status = 2;
                j.result.error = std::move(why);
                return false;
            }
            j.prepared = true;
        }
        if (kind == EntryKind::picture) {
            // The folder of the book's pictures, made with the first.
            std::string why;
            if (!j.pictures_folder) {
                why = make_output_folder(to_utf8(from_utf8(path).parent_path()));
                j.pictures_folder = why.empty();
            }
            if (why.empty()) why = write_whole_file(path, std::string(data, size), o_.force);
            if (why.empty()) return true;
            j.result.status = 74;
            j.result.error = std::move(why);
            return false;
        }
        Conversion c = write_whole_output(o_, j.output, data, size, j.id);
        j.result.status = c.status;
        j.result.error = std::move(c.error);
        j.written_warnings = std::move(c.warnings);
        return c.status == 0;
    }

    void done(size_t k) override {
        read_ += jobs_[k].size;
        const size_t done = ++done_;
        std::lock_guard lock(m_);
        const auto now = std::chrono::steady_clock::now();
        if (done < jobs_.size() && now - shown_ < std::chrono::milliseconds(100)) return;
        shown_ = now;
        progress_.show(done, read_);
    }
    void clear_progress() { progress_.clear(); }

    std::vector<std::string> library_problems;

private:
    static uint64_t total_size(const std::vector<Job>& jobs) {
        uint64_t total = 0;
        for (const Job& j : jobs) total += j.size;
        return total;
    }

    const Options& o_;
    std::vector<Job>& jobs_;
    const std::map<std::string, std::string>& folder_problems_;
    Progress progress_;
    std::atomic<size_t> done_{0};
    std::atomic<uint64_t> read_{0};
    std::mutex m_;
    std::chrono::steady_clock::time_point shown_{};
    bool parts_folder_ = false;  // the folder of the search's parts is made
};

// What became of each book, as the shelf says and as its files were
// written: the messages of Conversion.
void take_outcomes(const Options& o, std::vector<Job>& jobs, const std::vector<ShelfOutcome>& outcomes) {
    for (size_t k = 0; k < jobs.size(); ++k) {
        Job& j = jobs[k];
        const ShelfOutcome& out = outcomes[k];
        const std::string help_name = "help file '" + j.input + "'";
        switch (out.state) {
            case ShelfOutcome::State::unread:
                break;  // the reading said why
            case ShelfOutcome::State::skipped:
                j.skipped = true;
                break;
            case ShelfOutcome::State::name_refused:
                j.result.status = 1;
                j.result.error = "cannot read " + help_name + ": it names no file";
                break;
            case ShelfOutcome::State::converted: {
                j.result.status = 0;
                j.result.title = out.result.title;
                j.result.language = out.result.language;
                std::vector<std::string>& warnings = j.result.warnings;
                warnings = warnings_of_bytes(out.help_file, out.whole, out.recovered, help_name);
                if (std::string w = code_page_warning(o.settings, out.named_code_page, out.result.code_page, help_name);
                    !w.empty())
                    warnings.push_back(std::move(w));
                for (std::string& w : j.written_warnings) warnings.push_back(std::move(w));
                break;
            }
            case ShelfOutcome::State::failed:
                j.result.warnings = warnings_of_bytes(out.help_file, out.whole, out.recovered, help_name);
                if (!j.result.error.empty()) break;  // the writing said why
                switch (out.result.status) {
                    case Status::out_of_memory:
                        j.result.status = 71;
                        j.result.error = "out of memory converting " + help_name;
                        break;
                    case Status::sink_failed:
                        // Every file took its bytes: the e-book's zip refused one.
                        j.result.status = 74;
                        j.result.error = "writing '" + j.output + "' failed" +
                                         (o.settings.format == Format::epub
                                              ? ": the e-book would pass 4 GiB, the most that its zip file holds"
                                              : "");
                        break;
                    default:
                        j.result.status = 70;
                        j.result.error = "converting " + help_name +
                                         " stopped on an internal failure; the output is incomplete";
                        break;
                }
                break;
        }
    }
}

}  // namespace

bool read_help_file_in_archive(const std::string& path, sys::FileBytes& bytes, sys::FileId& id, std::string& why,
                               bool& named) {
    named = false;
    for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at + 1)) {
        const std::string archive = path.substr(0, at);
        if (archive.empty() || sys::kind_of(archive, true, &id) != sys::PathKind::regular) continue;
        named = true;
        std::string inside = path.substr(at + 2);
        while (!inside.empty() && inside.front() == '/') inside.erase(0, 1);
        uint64_t held = 0;  // found first, then read
        const ArchiveContents contents = archive_contents(archive, held);
        if (!contents.opened) {
            why = "'" + archive + "' is no archive that can be read: " + contents.why;
            return false;
        }
        for (const ArchiveHelpFile& h : contents.help_files) {
            if (h.name != inside) continue;
            std::string read;
            if (!read_archive_help_file(archive, h.place, read, why)) return false;
            bytes = {};
            bytes.data = std::make_unique<uint8_t[]>(read.size());
            std::copy(read.begin(), read.end(), bytes.data.get());
            bytes.size = read.size();
            return true;
        }
        why = "the archive '" + archive + "' holds no help file named '" + inside + "'";
        for (const std::string& skipped : contents.skipped)
            if (skipped.rfind("'" + inside + "'", 0) == 0) why = skipped;
        return false;
    }
    return false;
}

namespace {

// A help file's title for a listing, in UTF-8: its header's, else its
// first heading's; empty for bytes that hold neither.
std::string listed_title(const std::string& bytes) {
    try {
        const ByteView file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!looks_like_help_file(file.data(), file.size())) return {};
        const Document doc(file, true);
        const CodePage* page = find_code_page(code_page_of_words(doc));
        std::string title(book_title(file));
        if (title.empty() && doc.hdr.heading_count > 0) title = doc.decode_entry(0).title_text();
        return page ? utf8_text(*page, title) : title;
    } catch (...) {
        return {};
    }
}

}  // namespace

int list_archives(const std::vector<std::string>& archives, std::FILE* out, std::FILE* err) {
    int status = 0;
    for (const std::string& archive : archives) {
        uint64_t held = uint64_t{256} << 20;
        const ArchiveContents contents = archive_contents(archive, held, sys::processors());
        if (!contents.opened) {
            std::fprintf(err, "ipftext: failed: cannot read archive '%s': %s\n", for_terminal(archive).c_str(),
                         for_terminal(contents.why).c_str());
            status = some_files_failed;
            continue;
        }
        for (const ArchiveHelpFile& h : contents.help_files) {
            std::string bytes, why, title;
            const std::string* b = h.bytes.get();
            if (!b && read_archive_help_file(archive, h.place, bytes, why)) b = &bytes;
            if (b) title = listed_title(*b);
            std::fprintf(out, "%s//%s\t%llu\t%s\n", archive.c_str(), h.name.c_str(),
                         static_cast<unsigned long long>(b ? b->size() : h.size), title.c_str());
        }
        for (const std::string& why : contents.skipped) {
            std::fprintf(err, "ipftext: warning: in archive '%s': %s\n", for_terminal(archive).c_str(),
                         for_terminal(why).c_str());
            status = some_files_failed;
        }
    }
    return std::fflush(out) == 0 ? status : 74;
}

int run_archive(const Options& o, std::FILE* err) {
    auto say = [&](const char* kind, const std::string& line) {
        std::fprintf(err, "ipftext: %s%s\n", kind, for_terminal(line).c_str());
    };
    if (check(o.settings) == Status::margin_too_wide) {
        say("", margin_message(o.settings.margin));
        return 64;
    }
    const std::string ext = added_extension(o.settings.format);
    Found found = find_help_files(o, ext);
    const Library library(o, !found.jobs.empty());
    // Nothing is written that could overwrite an input, or that a search of
    // this run would find.
    if (const std::string why = refusal_of_outputs(o, found, ext, library); !why.empty()) {
        say("", why);
        return 64;
    }
    std::error_code ec;
    fs::create_directories(from_utf8(o.out_dir), ec);
    if (ec || !fs::is_directory(from_utf8(o.out_dir), ec)) {
        say("", "cannot make the output folder '" + o.out_dir + "': " + (ec ? ec.message() : "it is not a folder"));
        return 2;
    }
    // A run stopped halfway leaves no part of a file under its name.
    sys::remove_temporaries_when_interrupted();

    // The folders of the outputs, each made once, here; a folder that
    // cannot be made fails the files that go into it.
    std::vector<Job>& jobs = found.jobs;
    std::map<std::string, std::string> folder_problems;
    for (const Job& j : jobs) {
        if (folder_problems.count(j.folder)) continue;
        std::error_code made;
        fs::create_directories(from_utf8(j.folder), made);
        folder_problems[j.folder] = made ? made.message() : "";
    }

    RunShelf shelf(o, jobs, folder_problems, err);
    ShelfTuning tuning;
    tuning.processors = sys::processors();
    // Files read at once: as asked, else one for each processor.
    tuning.books_at_once = o.jobs > 0 ? o.jobs : tuning.processors;
    std::vector<ShelfOutcome> outcomes;
    if (convert_shelf(shelf, o.settings, outcomes, tuning) != Status::ok) {
        shelf.clear_progress();
        say("failed: ", "out of memory converting the help files");
        return 71;
    }
    shelf.clear_progress();
    take_outcomes(o, jobs, outcomes);

    // What became of each file, then the count.
    size_t failed = found.problems.size(), warned = 0, converted = 0, skipped = found.skipped.size(), files = 0;
    for (const std::string& s : found.skipped) say("warning: ", s);
    for (const Job& j : jobs) {
        if (j.skipped) {
            say("warning: ", "skipped '" + j.input + "': not a help file (it does not begin with \"HSP\")");
            ++skipped;
            continue;
        }
        ++files;
        for (const std::string& w : j.result.warnings) say("warning: ", w);
        if (j.result.status != 0) {
            say("failed: ", j.result.error);
            ++failed;
        } else {
            ++converted;
            if (!j.result.warnings.empty()) ++warned;
        }
    }
    for (const std::string& p : found.problems) say("failed: ", p);
    for (const std::string& why : shelf.library_problems) {
        say("failed: ", why);
        ++failed;
    }
    const std::string skipped_note =
        skipped == 0 ? "" : skipped == 1 ? "; 1 file skipped: not a help file"
                                         : "; " + std::to_string(skipped) + " files skipped: not help files";
    if (files == 0 && found.problems.empty()) {
        say("", "no help file (*.inf, *.hlp) found in what was named" + skipped_note);
        return 0;
    }
    say("", count_of(files, "help file", "help files") + ": " + std::to_string(converted) + " converted (" +
                std::to_string(warned) + " with warnings), " + std::to_string(failed) + " failed" + skipped_note);
    return failed > 0 ? some_files_failed : 0;
}

}  // namespace ipf
