// Links between the books of a shelf: a link of one book to a resource
// number of another leads to the heading of the book that holds it, as
// the link's words, the books' folders and the book's companion volume
// choose among the books that hold the number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "shelf/paths.h"

namespace ipf {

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

// A heading of a book of the shelf that has a resource number: the book's
// number in the shelf.
struct Holder {
    uint16_t resource;
    uint32_t book;
    uint16_t heading;
    std::string title = {};  // the heading's, as words_key makes it
    bool operator<(const Holder& o) const {
        return resource != o.resource ? resource < o.resource : book < o.book;
    }
};

// Words as a link and a heading title are compared: ASCII letters and
// digits in small letters, one space between them.
std::string words_key(std::string_view s);

// The links to other books of the headings that a book's page holds
// (on_page, as headings_on_page makes it), each (number, words) once.
std::vector<LinkWords> links_to_other_books(const Document& doc, const std::vector<uint8_t>& on_page);

// The headings of a book (number `book` of the shelf) that resource numbers
// name, with their titles; an entry that names a heading the book's page
// does not hold lends nothing.
std::vector<Holder> holders_of(const Document& doc, const std::vector<uint8_t>& on_page, uint32_t book);

// The books of the shelf that hold each resource number, found in constant
// time for any number of books: the holders in order, by number, and for
// each number, each number and folder, each number and title, and each
// number, title and folder the first two holders there; and each book's
// holder of a number, and of a number and title.
class HolderIndex {
public:
    HolderIndex(std::vector<Holder> holders, const std::vector<std::string>& names) : holders_(std::move(holders)) {
        std::sort(holders_.begin(), holders_.end());
        std::unordered_map<std::string, uint32_t> folder_ids;
        folder_of_book_.reserve(names.size());
        for (const std::string& name : names) {
            const std::string folder(folder_of(name));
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
// the book of the shelf that holds the resource number, as HolderIndex
// chooses; never the book itself, as such a link names another file. The
// path to each page is made once.
class ShelfLinks final : public OtherBooks {
public:
    // The links of book `self`, whose companion volume is `companion`;
    // names are the books' names, and ext the extension of their pages.
    ShelfLinks(const HolderIndex& holders, const std::vector<std::string>& names, uint32_t self, uint32_t companion,
               std::string_view ext)
        : holders_(holders), names_(names), self_(self), companion_(companion), ext_(ext),
          here_(folder_of(names[self])) {}
    bool holds(uint16_t resource) const override { return holders_.holds(resource, self_); }
    std::string heading_of_resource(uint16_t resource, std::string_view words) const override {
        const Holder* chosen = holders_.holder(resource, self_, companion_, words);
        if (!chosen) return {};
        // Pages render on several threads.
        std::lock_guard lock(m_);
        auto [at, made] = pages_.try_emplace(chosen->book);
        if (made) {
            std::string page = names_[chosen->book];
            page += ext_;
            at->second = url_of(relative_path(page, here_));
        }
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
    const std::vector<std::string>& names_;
    const uint32_t self_, companion_;
    const std::string_view ext_, here_;
    mutable std::mutex m_;
    mutable std::unordered_map<uint32_t, std::string> pages_;
};

}  // namespace ipf
