#include "program/archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "helpfile/ascii.h"
#include "helpfile/helpfile.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"
#include "markup/characters.h"
#include "markup/html.h"
#include "markup/page.h"
#include "markup/page_plan.h"
#include "program/conversion.h"
#include "program/formats.h"
#include "program/library.h"
#include "program/search.h"
#include "program/messages.h"
#include "program/platform.h"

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

// A book's links to other books' headings: each one's resource number and
// its words, as words_key makes them.
struct LinkWords {
    uint16_t resource;
    std::string words;
    bool operator<(const LinkWords& o) const {
        return resource != o.resource ? resource < o.resource : words < o.words;
    }
    bool operator==(const LinkWords& o) const = default;
};

struct Job {
    std::string input;     // the help file, as the search found it
    std::string relative;  // its place under the output folder, without the added extension
    std::string output;
    std::string folder;  // the output's
    sys::FileId id;      // the input's, when it could be seen
    bool searched = false;  // found by the search of a folder, not named
    bool link = false;      // named by a link
    uint64_t size = 0;
    bool skipped = false;  // found by a search, and not a help file
    Conversion result;
    uint32_t headings = 0;  // as the first pass read them
    std::string search;  // its headings, for the library's search (headings_json)
    std::vector<LinkWords> links;  // to other books, as the first pass read them
    bool title_shared = false;     // an e-book's: another book of the run has its title
    uint32_t companion = 0xFFFFFFFFu;  // the book its links name most (HolderIndex::companion)
    std::vector<uint32_t> linked_books;  // the books its page links to, as written
};

// A heading of a book of the run that has a resource number: the book's
// place in the jobs.
struct Holder {
    uint16_t resource;
    uint32_t book;
    uint16_t heading;
    std::string title = {};  // the heading's, as words_key makes it
    bool operator<(const Holder& o) const {
        return resource != o.resource ? resource < o.resource : book < o.book;
    }
};

// Words as a link and a heading title are compared: ASCII letters and digits
// in small letters, every other run of bytes one space, and a page's markup
// (tags, character references, Markdown's backslashes) left out. Letters of
// other scripts are left out too: a title holds the bytes of its book's code
// page, a link's words UTF-8.
std::string words_key(std::string_view s) {
    std::string key;
    bool space = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<' || c == '&') {
            const size_t end = s.find(c == '<' ? '>' : ';', i);
            if (end != std::string_view::npos) {
                i = end;
                space = true;
                continue;
            }
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (letter || (c >= 'A' && c <= 'Z')) {
            if (space && !key.empty()) key += ' ';
            space = false;
            key += ascii_lower(c);
        } else if (c != '\\') {
            space = true;
        }
    }
    return key;
}

// Reads the links to other books out of a section's text, with the words
// they show; a link's words end where its end escape, another link or the
// paragraph ends.
struct OtherBookLinks : EscapeConsumer {
    const Dictionary& dict;
    const SectionWordNumbers& numbers;
    std::vector<LinkWords>& found;
    bool open = false;
    uint16_t resource = 0;
    std::string shown;  // the open link's words so far

    uint32_t words(const uint8_t* text, uint32_t i, uint32_t end) {
        if (!open) {
            while (i < end && text[i] < code::first_code) ++i;
            return i;
        }
        if (const uint8_t c = text[i]; c < numbers.count && numbers.number[c] < dict.wordp.size()) {
            const Word w = dict.wordp[numbers.number[c]];
            // Markup's characters are no words (words_key reads markup).
            for (uint32_t k = 0; k < w.len; ++k) {
                const char ch = dict.lexicon[w.off + k];
                shown += ch == '<' || ch == '&' ? ' ' : ch;
            }
            shown += ' ';
        }
        return i + 1;
    }
    void close() {
        if (open) found.push_back({resource, words_key(shown)});
        open = false;
    }
    bool paragraph_end() {
        close();
        return true;
    }
    void space() { shown += ' '; }
    void link(const LinkEscape&) { close(); }
    void link_end() { close(); }
    void footnote_link(uint16_t) { close(); }
    void other_link(const OtherLink& l) {
        close();
        if (l.kind != code::external_link || l.data.size() < 2) return;
        open = true;
        resource = l.data.u16(0);
        shown.clear();
    }
};

// The links to other books of the headings that a book's page holds, each
// (number, words) once.
std::vector<LinkWords> links_to_other_books(const Document& doc, const std::vector<uint8_t>& on_page) {
    std::vector<LinkWords> found;
    SectionWordNumbers numbers;
    for (uint32_t h = 0; h < on_page.size(); ++h) {
        if (on_page[h] == 0) continue;
        const HeadingEntry e = doc.decode_entry(h);
        for (unsigned k = 0; k < e.section_count; ++k) {
            if (e.sections[k] >= doc.hdr.section_count) continue;
            const SectionRecord rec = doc.record(e.sections[k]);
            if (!doc.word_numbers_of(rec, numbers)) continue;
            OtherBookLinks reading{{{}}, doc.dict, numbers, found, false, 0, {}};
            read_section_text(rec.text, 0, reading);
            reading.close();
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// What the search found: the help files, the folders searched, and what
// could not be searched.
struct Found {
    std::vector<Job> jobs;
    std::set<Identity> folders;  // searched
    std::vector<std::string> problems;
    std::vector<std::string> skipped;  // why each input that is not a regular file was left unopened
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

// Every file named *.inf or *.hlp, in any letter case, in the folder and
// the folders inside it; a link to a folder is not followed, so that no
// link can lead the search in circles or out of the folder.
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

// The books of the run that hold each resource number, found in constant
// time for any number of books: the holders in order, by number, and for
// each number, each number and folder, each number and title, and each
// number, title and folder the first two holders there; and each book's
// holder of a number, and of a number and title.
class HolderIndex {
public:
    HolderIndex(std::vector<Holder> holders, const std::vector<Job>& jobs) : holders_(std::move(holders)) {
        std::sort(holders_.begin(), holders_.end());
        std::unordered_map<std::string, uint32_t> folder_ids;
        folder_of_book_.reserve(jobs.size());
        for (const Job& j : jobs) {
            const std::string folder = to_utf8(from_utf8(j.relative).parent_path());
            folder_of_book_.push_back(folder_ids.try_emplace(folder, static_cast<uint32_t>(folder_ids.size())).first->second);
        }
        for (uint32_t k = 0; k < holders_.size(); ++k) {
            const Holder& h = holders_[k];
            const uint32_t folder = folder_of_book_[h.book];
            add(near_, key(h.resource, folder, {}), k);
            of_book_.try_emplace(key(h.resource, h.book, {}), k);
            if (h.title.empty()) continue;
            add(titled_, key(h.resource, none, h.title), k);
            add(titled_near_, key(h.resource, folder, h.title), k);
            of_book_.try_emplace(key(h.resource, h.book, "=" + h.title), k);
        }
    }

    // The companion volume of the book `self`, whose links to other books
    // are `links`: the book that holds most of them under a title that their
    // words name (the first in the order of the pages among equals), or
    // `none`. Numbers held by more than a few books are not counted, so
    // that one that every book holds costs no more.
    uint32_t companion(uint32_t self, const std::vector<LinkWords>& links) const {
        std::unordered_map<uint32_t, uint32_t> named;  // book: links it holds
        for (const LinkWords& l : links) {
            if (l.words.empty()) continue;
            auto [from, to] = range(l.resource);
            if (to - from > most_compared) continue;
            uint32_t counted = none;  // a book counts once for a link
            for (auto at = from; at != to; ++at)
                if (at->book != self && at->book != counted && names(l.words, at->title)) {
                    ++named[at->book];
                    counted = at->book;
                }
        }
        uint32_t best = none, most = 0;
        for (const auto& [book, count] : named)
            if (count > most || (count == most && book < best)) {
                best = book;
                most = count;
            }
        return best;
    }

    // The holder of resource for the book `self`, never self; null when no
    // other book holds it, or none that the words can lead to. The link's
    // words choose first: a holder whose heading's title they name (equal,
    // after words_key, before one holding the other); then one in self's
    // folder; then one in self's companion volume. A holder that the words
    // name wins over one they do not, and among holders alike, one of
    // self's folder over one of its companion. A book elsewhere whose title
    // the words do not name is another subject: the link stays its words.
    const Holder* holder(uint16_t resource, uint32_t self, uint32_t companion, std::string_view words) const {
        const uint32_t folder = folder_of_book_[self];
        // Of two candidates, the companion's where it stands in the folder
        // too, or where the folder has none.
        auto either = [&](const Holder* in_folder, const Holder* of_companion) {
            if (of_companion && (!in_folder || folder_of_book_[of_companion->book] == folder)) return of_companion;
            return in_folder;
        };
        if (const std::string wanted = words_key(words); !wanted.empty()) {
            if (const Holder* h = either(first(titled_near_, key(resource, folder, wanted), self),
                                         of_book(key(resource, companion, "=" + wanted), self)))
                return h;
            if (const Holder* h = first(titled_, key(resource, none, wanted), self)) return h;
            // One title holding the other: looked for among a few holders
            // only, so that a number that every book holds costs no more.
            auto [from, to] = range(resource);
            if (to - from <= most_compared) {
                const Holder* chosen = nullptr;
                int chosen_rank = -1;
                for (auto at = from; at != to; ++at) {
                    if (at->book == self || !names(wanted, at->title)) continue;
                    const int rank = 2 * (folder_of_book_[at->book] == folder) + (at->book == companion);
                    if (rank > chosen_rank) {
                        chosen = &*at;
                        chosen_rank = rank;
                    }
                }
                if (chosen) return chosen;
            }
        }
        return either(first(near_, key(resource, folder, {}), self), of_book(key(resource, companion, {}), self));
    }

    // Whether a book other than self holds resource.
    bool holds(uint16_t resource, uint32_t self) const {
        auto [from, to] = range(resource);
        return std::any_of(from, to, [&](const Holder& h) { return h.book != self; });
    }

private:
    static constexpr uint32_t none = 0xFFFFFFFFu;
    static constexpr ptrdiff_t most_compared = 64;
    using Pair = std::pair<uint32_t, uint32_t>;
    using Firsts = std::unordered_map<std::string, Pair>;
    static std::string key(uint16_t resource, uint32_t folder, const std::string& title) {
        std::string k(6, '\0');
        for (int b = 0; b < 2; ++b) k[b] = static_cast<char>(resource >> (8 * b));
        for (int b = 0; b < 4; ++b) k[2 + b] = static_cast<char>(folder >> (8 * b));
        return k + title;
    }
    // The first two holders of a key, of two books.
    void add(Firsts& m, const std::string& k, uint32_t holder) {
        auto [at, made] = m.try_emplace(k, Pair{holder, none});
        if (!made && at->second.second == none && holders_[at->second.first].book != holders_[holder].book)
            at->second.second = holder;
    }
    // Whether a link's words name a heading's title: one holds the other,
    // as whole words ("Tab" is no word of "Database").
    static bool names(const std::string& words, const std::string& title) {
        return !title.empty() && (holds_words(title, words) || holds_words(words, title));
    }
    // Whether words (as words_key makes them: one space between words)
    // hold `part` as whole words.
    static bool holds_words(const std::string& words, const std::string& part) {
        for (size_t at = words.find(part); at != std::string::npos; at = words.find(part, at + 1))
            if ((at == 0 || words[at - 1] == ' ') &&
                (at + part.size() == words.size() || words[at + part.size()] == ' '))
                return true;
        return false;
    }
    const Holder* of_book(const std::string& k, uint32_t self) const {
        const auto at = of_book_.find(k);
        return at != of_book_.end() && holders_[at->second].book != self ? &holders_[at->second] : nullptr;
    }
    const Holder* first(const Firsts& m, const std::string& k, uint32_t self) const {
        const auto at = m.find(k);
        if (at == m.end()) return nullptr;
        if (holders_[at->second.first].book != self) return &holders_[at->second.first];
        return at->second.second != none ? &holders_[at->second.second] : nullptr;
    }
    std::pair<std::vector<Holder>::const_iterator, std::vector<Holder>::const_iterator> range(uint16_t resource) const {
        const auto from = std::lower_bound(holders_.begin(), holders_.end(), Holder{resource, 0, 0});
        const auto to = std::lower_bound(from, holders_.end(), Holder{static_cast<uint16_t>(resource + 1), 0, 0});
        return {from, resource == 0xFFFF ? holders_.end() : to};
    }
    std::vector<Holder> holders_;
    std::vector<uint32_t> folder_of_book_;
    Firsts near_, titled_, titled_near_;
    // By number and book (a book, not a folder, in the key's middle), and
    // by number, book and "=" title: a book's first holder.
    std::unordered_map<std::string, uint32_t> of_book_;
};

// Where one book's links to other books lead: to the page and heading of
// the book of the run that holds the resource number, as HolderIndex
// chooses; never the book itself, as such a link names another file. The
// path to each page is made once.
class RunBooks final : public OtherBooks {
public:
    RunBooks(const HolderIndex& holders, const std::vector<Job>& jobs, uint32_t self, const std::string& ext)
        : holders_(holders), jobs_(jobs), self_(self), ext_(ext), here_(from_utf8(jobs[self].relative).parent_path()) {}
    bool holds(uint16_t resource) const override { return holders_.holds(resource, self_); }
    std::string heading_of_resource(uint16_t resource, std::string_view words) const override {
        const Holder* chosen = holders_.holder(resource, self_, jobs_[self_].companion, words);
        if (!chosen) return {};
        // Pages render on several threads.
        std::lock_guard lock(m_);
        auto [at, made] = pages_.try_emplace(chosen->book);
        if (made) at->second = url_of(to_utf8(from_utf8(jobs_[chosen->book].relative + ext_).lexically_relative(here_)));
        return at->second + "#h" + std::to_string(uint32_t{chosen->heading} + 1);
    }
    // The books that the page links to.
    std::vector<uint32_t> books() const {
        std::lock_guard lock(m_);
        std::vector<uint32_t> linked;
        for (const auto& [book, page] : pages_) linked.push_back(book);
        return linked;
    }

private:
    const HolderIndex& holders_;
    const std::vector<Job>& jobs_;
    const uint32_t self_;
    const std::string& ext_;
    const fs::path here_;
    mutable std::mutex m_;
    mutable std::unordered_map<uint32_t, std::string> pages_;
};

// Runs work(k) for every k below count on up to `workers` threads, each
// taking the next k in turn; on this thread alone where none can start.
template <class Work>
void side_by_side(size_t count, size_t workers, Work&& work) {
    std::atomic<size_t> next{0};
    auto loop = [&] {
        for (size_t k; (k = next++) < count;) work(k);
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t) {
        try {
            threads.emplace_back(loop);
        } catch (...) {
            break;
        }
    }
    if (threads.empty()) loop();
    for (std::thread& t : threads) t.join();
}

// "1 help file", "2 help files".
std::string count_of(size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What an archive run writes besides the files: the paths of its library
// page and search index, and whether it writes them (HTML pages).
struct Library {
    Library(const Options& o, bool any)
        : written(o.settings.format == Format::html && any),
          page_path(to_utf8(from_utf8(o.out_dir) / "index.html")),
          search_path(to_utf8(from_utf8(o.out_dir) / search_index_name)) {}
    const bool written;
    const std::string page_path, search_path;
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
        return refusal_of_earlier_library(o, found, library);
    }
    return {};
}

// Reads a book for a pass before the conversion: false for a file that
// cannot be read, or that the run will skip as no help file (it lends the
// pass nothing).
bool read_for_pass(const Job& j, sys::FileBytes& bytes) {
    sys::FileId id;
    std::string why;
    return sys::read_help_file(j.input, bytes, id, why, true) &&
           !(j.searched && !looks_like_help_file(bytes.bytes(), bytes.size));
}

// The first pass of pages, which link to each other: every book's resource
// table, its count of headings and its links to other books, read side by
// side, one file per worker in memory at a time. Each book's companion
// volume is chosen from them.
std::vector<Holder> read_what_books_hold(const Options& o, std::vector<Job>& jobs, size_t workers) {
    std::vector<std::vector<Holder>> tables(jobs.size());
    side_by_side(jobs.size(), workers, [&](size_t k) {
        sys::FileBytes bytes;
        if (!read_for_pass(jobs[k], bytes)) return;
        const ByteView file(bytes.bytes(), bytes.size);
        jobs[k].headings = read_header(file).heading_count;
        // The title of each heading that a resource number names; an entry
        // that names a heading the book's page does not hold (one it lacks,
        // or one outside the range asked for) lends nothing.
        const Document doc(file, o.settings.recover);
        const std::vector<uint8_t> on_page = headings_on_page(doc, o.settings);
        for (const ResourceEntry& r : read_resources(file))
            if (r.heading < on_page.size() && on_page[r.heading] != 0)
                tables[k].push_back({r.number, static_cast<uint32_t>(k), r.heading,
                                     words_key(doc.decode_entry(r.heading).title_text())});
        if (jobs.size() > 1) jobs[k].links = links_to_other_books(doc, on_page);
    });
    std::vector<Holder> holders;
    for (std::vector<Holder>& table : tables)
        for (Holder& h : table) holders.push_back(std::move(h));
    return holders;
}

// Marks the e-books whose titles another book of the run shares, as their
// headers give them (else the first heading's of the range), read side by
// side: each carries its name in its title for a reader's library to tell
// them apart.
void mark_shared_titles(const Options& o, std::vector<Job>& jobs, size_t workers) {
    std::vector<std::string> titles(jobs.size());
    side_by_side(jobs.size(), workers, [&](size_t k) {
        sys::FileBytes bytes;
        if (!read_for_pass(jobs[k], bytes)) return;
        const ByteView file(bytes.bytes(), bytes.size);
        titles[k] = book_title(file);
        if (titles[k].empty()) {
            const Document doc(file, o.settings.recover);
            if (o.settings.first_heading < doc.hdr.heading_count)
                titles[k] = doc.decode_entry(o.settings.first_heading).title_text();
        }
    });
    std::map<std::string, size_t> books_of;
    for (const std::string& t : titles) ++books_of[t];
    for (size_t k = 0; k < jobs.size(); ++k) jobs[k].title_shared = books_of[titles[k]] > 1;
}

// Converts the files `order` names side by side, with the progress line on
// a terminal. Each is read, converted and let go of in turn, so that memory
// holds one file per worker at most. A large one renders on the processors
// that the others leave. A file whose folder could not be made fails.
void convert_side_by_side(const Options& o, std::vector<Job>& jobs, std::vector<size_t> order,
                          const std::map<std::string, std::string>& folder_problems, const HolderIndex& holder_index,
                          const std::string& ext, bool pages, const Library& library, unsigned processors,
                          size_t workers, std::FILE* err) {
    uint64_t total = 0;
    for (const size_t k : order) total += jobs[k].size;
    // The largest first, so that no large file is left to the end alone.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
    std::atomic<size_t> next{0}, done{0};
    std::atomic<uint64_t> read{0};
    std::atomic<unsigned> busy{0};
    std::mutex m;
    std::condition_variable changed;
    auto work = [&] {
        for (size_t k; (k = next++) < order.size();) {
            Job& j = jobs[order[k]];
            const unsigned sharing = ++busy;
            const std::string help_name = "help file '" + j.input + "'";
            sys::FileBytes bytes;
            sys::FileId id;
            std::string why;
            const std::string& folder_problem = folder_problems.at(j.folder);
            if (!folder_problem.empty()) {
                j.result.status = 2;
                j.result.error = "cannot make the folder of '" + j.output + "': " + folder_problem;
            } else if (!sys::read_help_file(j.input, bytes, id, why, true)) {
                j.result.status = 1;
                j.result.error = "cannot read " + help_name + ": " + why;
            } else if (j.searched && !looks_like_help_file(bytes.bytes(), bytes.size)) {
                j.skipped = true;
            } else {
                read += bytes.size;
                // While files wait for a worker, every worker is busy: each
                // file renders on its own thread. At the end, a file shares
                // the processors with those still running.
                Tuning tuning;
                const unsigned sharers = k + workers < order.size() ? static_cast<unsigned>(workers) : sharing;
                tuning.most_threads = std::max(1u, processors / sharers);
                const RunBooks others(holder_index, jobs, static_cast<uint32_t>(order[k]), ext);
                SearchCollector collector;
                j.result = convert_into(o, bytes, id, help_name, j.output, tuning, Writing::whole_or_nothing,
                                        pages ? &others : nullptr, library.written ? &collector : nullptr,
                                        for_terminal(j.relative), j.title_shared);
                if (library.written && j.result.status == 0) j.search = headings_json(collector.take());
                j.linked_books = others.books();
                if (j.result.status != 0 && j.result.error.empty()) j.result.error = "writing '" + j.output + "' failed";
            }
            --busy;
            ++done;
            std::lock_guard lock(m);
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (...) {
            break;  // the threads that started, or this one, do the rest
        }
    }
    Progress progress(err, !o.quiet && sys::error_is_terminal(), order.size(), total);
    if (threads.empty()) {
        work();
    } else {
        std::unique_lock lock(m);
        while (done < order.size()) {
            progress.show(done, read);
            changed.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    for (std::thread& t : threads) t.join();
    progress.show(done, read);
    progress.clear();
}

// The library page, its books grouped by folder, and the search index
// that it loads, of the files converted; the reasons of what could not be
// written.
std::vector<std::string> write_library(const Options& o, std::vector<Job>& jobs, const Library& library) {
    std::vector<size_t> shown;
    for (size_t k = 0; k < jobs.size(); ++k)
        if (jobs[k].result.status == 0 && !jobs[k].skipped) shown.push_back(k);
    auto folder = [&](size_t k) { return to_utf8(from_utf8(jobs[k].relative).parent_path()); };
    std::stable_sort(shown.begin(), shown.end(), [&](size_t a, size_t b) { return folder(a) < folder(b); });
    std::vector<LibraryBook> books;
    std::vector<SearchBook> searched;
    for (const size_t k : shown) {
        Job& j = jobs[k];
        const std::string page = url_of(j.relative + ".html");
        const std::string title = j.result.title.empty() ? std::string(untitled_title) : j.result.title;
        books.push_back({title, j.relative, page, j.size, j.headings, j.result.language});
        searched.push_back({title, page, std::move(j.search)});
    }
    std::vector<std::string> problems;
    for (const auto& [path, text] : {std::pair{library.page_path, library_page(books)},
                                     std::pair{library.search_path, search_script(searched)}})
        if (std::string why = write_whole_file(path, text, o.force); !why.empty()) problems.push_back(std::move(why));
    return problems;
}

}  // namespace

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

    // Pages link to each other; e-books stand alone.
    const unsigned processors = sys::processors();
    // Files read at once: as asked, else one for each processor.
    const size_t workers = std::min<size_t>(o.jobs > 0 ? o.jobs : processors, jobs.size());
    const bool pages = o.settings.format == Format::html || o.settings.format == Format::markdown;
    std::vector<Holder> holders = pages ? read_what_books_hold(o, jobs, workers) : std::vector<Holder>{};
    if (o.settings.format == Format::epub && jobs.size() > 1) mark_shared_titles(o, jobs, workers);
    std::vector<size_t> todo(jobs.size());
    for (size_t k = 0; k < todo.size(); ++k) todo[k] = k;
    // A book that could not be written lends its numbers no longer: the
    // pages that link to it are written again without it, until every
    // link leads to a page that was written.
    while (!todo.empty()) {
        const HolderIndex holder_index(holders, jobs);
        for (const size_t k : todo) jobs[k].companion = holder_index.companion(static_cast<uint32_t>(k), jobs[k].links);
        convert_side_by_side(o, jobs, todo, folder_problems, holder_index, ext, pages, library, processors, workers,
                             err);
        auto unwritten = [&](uint32_t book) { return jobs[book].result.status != 0 || jobs[book].skipped; };
        const size_t lent = holders.size();
        std::erase_if(holders, [&](const Holder& h) { return unwritten(h.book); });
        todo.clear();
        if (holders.size() == lent) break;
        for (size_t k = 0; k < jobs.size(); ++k)
            if (!unwritten(static_cast<uint32_t>(k)) && std::any_of(jobs[k].linked_books.begin(), jobs[k].linked_books.end(), unwritten))
                todo.push_back(k);
    }
    for (Job& j : jobs) j.links = {};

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
    if (library.written && converted > 0) {
        for (const std::string& why : write_library(o, jobs, library)) {
            say("failed: ", why);
            ++failed;
        }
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
