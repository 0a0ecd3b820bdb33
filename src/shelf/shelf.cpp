// The books of a shelf converted together: what each holds is read first
// (the headings that resource numbers name, the links to other books, the
// titles), then every book is converted side by side with its links
// resolved among the others, its files handed out whole, and last the
// library page and its search.
#include <algorithm>
#include <atomic>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "markup/formats.h"
#include "markup/page_plan.h"
#include "parallel/threads.h"
#include "run/convert.h"
#include "shelf/library_page.h"
#include "shelf/links.h"
#include "shelf/paths.h"
#include "shelf/search.h"
#include "text/controls_escaped.h"

namespace ipf {

namespace {

constexpr uint32_t no_book = 0xFFFFFFFFu;

// A book as the shelf keeps it, in the order of its files' names.
struct Book {
    size_t number = 0;   // the caller's
    std::string name;
    std::string output;  // the name of its page or e-book
    std::vector<LinkWords> links;  // to other books, as the first pass read them
    uint32_t companion = no_book;
    bool title_shared = false;  // an e-book's: another book of the shelf has its title
    std::vector<uint32_t> linked_books;  // the books its page links to, as written
    SearchBook search;  // its headings, for the library's search
    uint64_t size = 0;   // of its bytes
};

// A page gathered whole, to be handed out as one entry; false once memory
// runs out.
class PageText final : public Sink {
public:
    bool write(const char* data, size_t len) override {
        try {
            text.append(data, len);
            return true;
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            return false;
        }
    }
    std::string text;
    bool out_of_memory = false;
};

// A page's pictures, as files of the folder beside it: its name and
// ".pictures" ("A.INF" has "A.INF.pictures/picture-1.png").
class PictureEntries final : public SideOutput {
public:
    PictureEntries(ShelfBooks& books, size_t book, const std::string& name)
        : books_(books), book_(book), folder_(name + ".pictures") {}
    bool entry(EntryKind kind, std::string_view name, const char* data, size_t size) override {
        std::string path = folder_;
        path += '/';
        path += name;
        return books_.entry(book_, kind, path, data, size);
    }
    std::string address(std::string_view name) const override {
        const size_t slash = folder_.rfind('/');
        std::string a = url_of(slash == std::string::npos ? folder_ : folder_.substr(slash + 1));
        a += '/';
        a += name;
        return a;
    }

private:
    ShelfBooks& books_;
    const size_t book_;
    const std::string folder_;
};

class Shelf {
public:
    Shelf(ShelfBooks& books, const Settings& settings, std::vector<ShelfOutcome>& outcomes, const ShelfTuning& tuning)
        : books_(books), settings_(settings), outcomes_(outcomes),
          processors_(tuning.processors > 0 ? tuning.processors : machine_threads()),
          workers_(tuning.books_at_once > 0 ? tuning.books_at_once : processors_),
          ext_(format_name(settings.format).extension),
          pages_(settings.format == Format::html || settings.format == Format::markdown),
          library_(settings.format == Format::html) {}

    void run() {
        outcomes_.assign(books_.count(), ShelfOutcome{});
        take_names();
        if (pages_) read_what_books_hold();
        if (settings_.format == Format::epub && shelf_.size() > 1) mark_shared_titles();
        std::vector<size_t> todo(shelf_.size());
        for (size_t k = 0; k < todo.size(); ++k) todo[k] = k;
        // A book that could not be written lends its numbers no longer: the
        // pages that link to it are written again without it, until every
        // link leads to a page that was written.
        while (!todo.empty()) {
            const HolderIndex holder_index(holders_, names_);
            for (const size_t k : todo)
                shelf_[k].companion = holder_index.companion(static_cast<uint32_t>(k), shelf_[k].links);
            convert_books(todo, holder_index);
            const size_t lent = holders_.size();
            std::erase_if(holders_, [&](const Holder& h) { return unwritten(h.book); });
            todo.clear();
            if (holders_.size() == lent) break;
            for (size_t k = 0; k < shelf_.size(); ++k)
                if (!unwritten(static_cast<uint32_t>(k)) &&
                    std::any_of(shelf_[k].linked_books.begin(), shelf_[k].linked_books.end(),
                                [&](uint32_t b) { return unwritten(b); }))
                    todo.push_back(k);
        }
        if (library_) write_library();
    }

private:
    // The books whose names can be taken, in the order of their files'
    // names.
    void take_names() {
        for (size_t k = 0; k < books_.count(); ++k) {
            std::string name = books_.name(k);
            if (!relative_name(name)) {
                outcomes_[k].state = ShelfOutcome::State::name_refused;
                continue;
            }
            Book b;
            b.number = k;
            b.output = name + std::string(ext_);
            b.name = std::move(name);
            shelf_.push_back(std::move(b));
        }
        std::stable_sort(shelf_.begin(), shelf_.end(), [](const Book& a, const Book& b) { return a.output < b.output; });
        std::vector<Book> kept;
        for (Book& b : shelf_) {
            if (!kept.empty() && kept.back().output == b.output) {
                outcomes_[b.number].state = ShelfOutcome::State::name_refused;
                continue;
            }
            kept.push_back(std::move(b));
        }
        shelf_ = std::move(kept);
        for (const Book& b : shelf_) names_.push_back(b.name);
    }

    bool unwritten(uint32_t book) const {
        return outcomes_[shelf_[book].number].state != ShelfOutcome::State::converted;
    }

    // Reads book k for a pass before the conversion: one that cannot be
    // read, or that the shelf will skip as no help file, lends the pass
    // nothing.
    template <class Use>
    void read_for_pass(size_t k, Use&& use) {
        const Book& b = shelf_[k];
        books_.read(b.number, [&](const uint8_t* bytes, size_t size) {
            if (books_.only_if_help_file(b.number) && !looks_like_help_file(bytes, size)) return;
            use(ByteView(bytes, size));
        });
    }

    // Runs work(k) for the books side by side; memory running out fails the
    // shelf.
    template <class Work>
    void each_book(size_t count, Work&& work) {
        side_by_side(count, workers_, [&](size_t k) {
            try {
                work(k);
            } catch (const std::bad_alloc&) {
                out_of_memory_ = true;
            }
        });
        if (out_of_memory_) throw std::bad_alloc();
    }

    // Every book's headings that resource numbers name and its links to
    // other books, one book per worker in memory at a time.
    void read_what_books_hold() {
        std::vector<std::vector<Holder>> tables(shelf_.size());
        each_book(shelf_.size(), [&](size_t k) {
            read_for_pass(k, [&](ByteView file) {
                const Document doc(file, settings_.recover);
                const std::vector<uint8_t> on_page = headings_on_page(doc, settings_);
                tables[k] = holders_of(doc, on_page, static_cast<uint32_t>(k));
                if (shelf_.size() > 1) shelf_[k].links = links_to_other_books(doc, on_page);
            });
        });
        for (std::vector<Holder>& table : tables)
            for (Holder& h : table) holders_.push_back(std::move(h));
    }

    // Marks the e-books whose titles another book shares, as their headers
    // give them (else the first heading's of the range): each carries its
    // name in its title for a reader's library to tell them apart.
    void mark_shared_titles() {
        std::vector<std::string> titles(shelf_.size());
        each_book(shelf_.size(), [&](size_t k) {
            read_for_pass(k, [&](ByteView file) {
                titles[k] = book_title(file);
                if (titles[k].empty()) {
                    const Document doc(file, settings_.recover);
                    if (settings_.first_heading < doc.hdr.heading_count)
                        titles[k] = doc.decode_entry(settings_.first_heading).title_text();
                }
            });
        });
        std::map<std::string, size_t> books_of;
        for (const std::string& t : titles) ++books_of[t];
        for (size_t k = 0; k < shelf_.size(); ++k) shelf_[k].title_shared = books_of[titles[k]] > 1;
    }

    // Converts the books that `order` names side by side, the largest first
    // (so that no large one is left to the end alone); each is read,
    // converted, handed out and let go of in turn. A large one renders on
    // the processors that the others leave.
    void convert_books(std::vector<size_t> order, const HolderIndex& holder_index) {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return books_.size_hint(shelf_[a].number) > books_.size_hint(shelf_[b].number);
        });
        std::atomic<unsigned> busy{0};
        const size_t workers = std::min<size_t>(workers_, order.size());
        each_book(order.size(), [&](size_t k) {
            // While books wait for a worker, every worker is busy: each book
            // renders on its own thread. At the end, a book shares the
            // processors with those still running.
            const unsigned sharing = ++busy;
            Tuning tuning;
            const unsigned sharers = k + workers < order.size() ? static_cast<unsigned>(workers) : sharing;
            tuning.most_threads = std::max(1u, processors_ / sharers);
            convert_book(order[k], holder_index, tuning);
            --busy;
            books_.done(shelf_[order[k]].number);
        });
    }

    void convert_book(size_t k, const HolderIndex& holder_index, const Tuning& tuning) {
        Book& b = shelf_[k];
        ShelfOutcome& outcome = outcomes_[b.number];
        outcome = ShelfOutcome{};
        const bool read = books_.read(b.number, [&](const uint8_t* bytes, size_t size) {
            if (books_.only_if_help_file(b.number) && !looks_like_help_file(bytes, size)) {
                outcome.state = ShelfOutcome::State::skipped;
                return;
            }
            outcome.headings = read_header(ByteView(bytes, size)).heading_count;
            outcome.help_file = looks_like_help_file(bytes, size);
            outcome.whole = outcome.help_file && tables_inside_file(bytes, size);
            if (outcome.help_file && !outcome.whole && settings_.recover)
                outcome.recovered = recovered_sections(bytes, size);
            outcome.named_code_page = header_code_page(bytes, size);
            const std::string shown_name = controls_escaped(b.name);
            Settings settings = settings_;
            settings.book_name = shown_name;
            settings.name_in_title = b.title_shared;
            PageText page;
            std::vector<SearchEntry> search;
            PictureEntries pictures(books_, b.number, b.name);
            const bool picture_files = pages_ && settings.pictures == Pictures::files;
            const ShelfLinks links(holder_index, names_, static_cast<uint32_t>(k), b.companion, ext_);
            Result r = convert_with_hooks(bytes, size, settings, page, tuning, {}, pages_ ? &links : nullptr,
                                          picture_files ? &pictures : nullptr, library_ ? &search : nullptr);
            if (r.status == Status::sink_failed && page.out_of_memory) r.status = Status::out_of_memory;
            b.linked_books = links.books();
            const EntryKind kind = settings.format == Format::epub ? EntryKind::ebook : EntryKind::page;
            if (r.status == Status::ok && !books_.entry(b.number, kind, b.output, page.text.data(), page.text.size()))
                r.status = Status::sink_failed;
            outcome.state = r.status == Status::ok ? ShelfOutcome::State::converted : ShelfOutcome::State::failed;
            outcome.result = std::move(r);
            if (library_ && outcome.state == ShelfOutcome::State::converted)
                b.search = search_book(shown_title(outcome.result), url_of(b.output), std::move(search));
            b.size = size;
        });
        if (!read) outcome.state = ShelfOutcome::State::unread;
    }

    // A book's title on the library page and in its search.
    static std::string shown_title(const Result& r) { return r.title.empty() ? std::string(untitled_title) : r.title; }

    // The library page, its books grouped by folder, and the search index
    // that it loads, of the books converted.
    void write_library() {
        std::vector<size_t> shown;
        for (size_t k = 0; k < shelf_.size(); ++k)
            if (!unwritten(static_cast<uint32_t>(k))) shown.push_back(k);
        if (shown.empty()) return;
        std::stable_sort(shown.begin(), shown.end(),
                         [&](size_t a, size_t b) { return folder_of(shelf_[a].name) < folder_of(shelf_[b].name); });
        std::vector<LibraryBook> listed;
        std::vector<SearchBook> searched;
        for (const size_t k : shown) {
            Book& b = shelf_[k];
            const ShelfOutcome& o = outcomes_[b.number];
            const std::string page = url_of(b.output);
            listed.push_back({shown_title(o.result), b.name, page, b.size, o.headings, o.result.language});
            searched.push_back(std::move(b.search));
        }
        const size_t shelf = books_.count();
        const std::string page = library_page(listed);
        books_.entry(shelf, EntryKind::library_page, "index.html", page.data(), page.size());
        for (const SearchFile& f : search_files(searched, workers_))
            books_.entry(shelf, EntryKind::search_index, f.name, f.bytes.data(), f.bytes.size());
    }

    ShelfBooks& books_;
    const Settings& settings_;
    std::vector<ShelfOutcome>& outcomes_;
    const unsigned processors_;
    const size_t workers_;
    const std::string_view ext_;
    const bool pages_, library_;
    std::vector<Book> shelf_;
    std::vector<std::string> names_;  // of the books of shelf_
    std::vector<Holder> holders_;
    std::atomic<bool> out_of_memory_{false};
};

}  // namespace

Status convert_shelf(ShelfBooks& books, const Settings& settings, std::vector<ShelfOutcome>& outcomes,
                     const ShelfTuning& tuning) noexcept {
    if (const Status s = check(settings); s != Status::ok) return s;
    try {
        Shelf(books, settings, outcomes, tuning).run();
        return Status::ok;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    } catch (...) {
        return Status::failed;
    }
}

}  // namespace ipf
