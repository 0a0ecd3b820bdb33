#include "shelf/search.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>  // of books by their index

#include "parallel/threads.h"
#include "text/utf8.h"

namespace ipf {

namespace {

// A JSON string that is UTF-8 and safe in a script: a byte that is not
// part of a UTF-8 character is U+FFFD, and "<" is escaped, so that no
// "</script>" closes a script.
void json_string(std::string& out, std::string_view s) {
    out += '"';
    size_t plain = 0;  // the start of the run of bytes that go as they are
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (const size_t n = utf8_length(s, i); n > 0) {
                i += n - 1;
                continue;
            }
        } else if (u >= 0x20 && c != '"' && c != '\\' && c != '<') {
            continue;
        }
        out.append(s, plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else if (c == '<') {
            out += "\\u003c";
        } else {
            out += "\\ufffd";
        }
    }
    out.append(s, plain, s.size() - plain);
    out += '"';
}

// The length of text in UTF-16 units, as the script reads it from
// json_string: a byte that is not UTF-8 is one.
uint32_t script_length(std::string_view s) {
    uint32_t units = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t n = static_cast<unsigned char>(s[i]) >= 0x80 ? utf8_length(s, i) : 0;
        units += n == 4 ? 2 : 1;
        if (n > 0) i += n - 1;
    }
    return units;
}

// The words of a title as the script finds a query word in it: the runs
// of letters, digits, '_' and characters past ASCII of the title in small
// letters.
void title_words(std::string_view title, std::string& lowered, std::vector<std::string_view>& words) {
    lowered.assign(title);
    lower_letters(lowered);
    words.clear();
    const auto word_byte = [](unsigned char b) {
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0x80;
    };
    for (size_t i = 0; i < lowered.size();) {
        if (!word_byte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < lowered.size() && word_byte(static_cast<unsigned char>(lowered[end]))) ++end;
        words.emplace_back(lowered.data() + i, end - i);
        i = end;
    }
}

// A number in decimal, without making a string of its own.
void decimal(std::string& out, uint32_t n) {
    char digits[10];
    size_t k = sizeof digits;
    do {
        digits[--k] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    out.append(digits + k, sizeof digits - k);
}

// A list of headings, as differences.
void heading_list(std::string& out, std::span<const uint32_t> headings) {
    out += '[';
    uint32_t before = 0;
    for (size_t k = 0; k < headings.size(); ++k) {
        if (k > 0) out += ',';
        decimal(out, headings[k] - before);
        before = headings[k];
    }
    out += ']';
}

// "w12", the name of a part of a kind and number.
std::string part_name(char kind, size_t number) {
    std::string name(1, kind);
    name += std::to_string(number);
    return name;
}

// A part: the script's call that hands its data over.
std::string part_file(const std::string& name, const std::string& data) {
    std::string s = "IPFTEXT_PART(\"";
    s += name;
    s += "\",";
    s += data;
    s += ");\n";
    return s;
}

// FNV-1a, over strings each ended by a byte that UTF-8 never holds, and
// numbers.
struct Fnv {
    uint64_t h = 1469598103934665603u;
    void add(std::string_view s) {
        for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
        h = (h ^ 0xFF) * 1099511628211u;
    }
    void add(uint32_t n) { h = (h ^ n) * 1099511628211u; }
};

// Distinct words, numbered as they come, their bytes kept one after the
// other, each followed by a space.
class WordTable {
public:
    uint32_t number(std::string_view w) {
        if (4 * (starts_.size() + 1) > 3 * slots_.size()) grow();
        const uint64_t h = hash(w);
        for (size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const uint32_t s = slots_[at];
            if (s == 0) {
                slots_[at] = static_cast<uint32_t>(starts_.size() + 1);
                starts_.push_back(static_cast<uint32_t>(bytes_.size()));
                hashes_.push_back(h);
                bytes_ += w;
                bytes_ += ' ';
                return static_cast<uint32_t>(starts_.size() - 1);
            }
            if (hashes_[s - 1] == h && word(s - 1) == w) return s - 1;
        }
    }
    size_t size() const { return starts_.size(); }
    std::string_view word(uint32_t k) const {
        const size_t end = k + 1 < starts_.size() ? starts_[k + 1] : bytes_.size();
        return std::string_view(bytes_).substr(starts_[k], end - 1 - starts_[k]);
    }
    std::string& bytes() { return bytes_; }

private:
    static uint64_t hash(std::string_view w) {
        Fnv f;
        f.add(w);
        return f.h ^ f.h >> 29;
    }
    void grow() {
        slots_.assign(std::max<size_t>(256, 2 * slots_.size()), 0);
        for (uint32_t k = 0; k < starts_.size(); ++k) {
            size_t at = hashes_[k] & (slots_.size() - 1);
            while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = k + 1;
        }
    }
    std::vector<uint32_t> slots_;  // a word's number + 1, or 0
    std::vector<uint32_t> starts_;
    std::vector<uint64_t> hashes_;
    std::string bytes_;
};

// The headings of each word, in their order.
class HeadingLists {
public:
    HeadingLists(const HeadingWords& of_headings, size_t words)
        : first_(words + 1), headings_(of_headings.words.size()) {
        for (const uint32_t w : of_headings.words) ++first_[w + 1];
        for (size_t w = 1; w <= words; ++w) first_[w] += first_[w - 1];
        std::vector<uint32_t> at(first_.begin(), first_.end() - 1);
        size_t k = 0;
        for (uint32_t h = 0; h < of_headings.ends.size(); ++h)
            for (; k < of_headings.ends[h]; ++k) headings_[at[of_headings.words[k]]++] = h;
    }
    std::span<const uint32_t> of(uint32_t word) const {
        return {headings_.data() + first_[word], first_[word + 1] - first_[word]};
    }

private:
    std::vector<uint32_t> first_;
    std::vector<uint32_t> headings_;
};

// A book whose index is another's (the same title and entries).
bool same_index(const SearchBook& a, const SearchBook& b) {
    if (a.title != b.title || a.entries.size() != b.entries.size() || a.words != b.words || a.in_text != b.in_text ||
        a.in_title != b.in_title)
        return false;
    for (size_t k = 0; k < a.entries.size(); ++k) {
        const SearchEntry &x = a.entries[k], &y = b.entries[k];
        if (x.id != y.id || x.title != y.title || x.snippet != y.snippet) return false;
    }
    return true;
}

uint64_t index_hash(const SearchBook& b) {
    Fnv f;
    f.add(b.title);
    for (const SearchEntry& e : b.entries) {
        f.add(e.id);
        f.add(e.title);
        f.add(e.snippet);
        f.add(e.words);
    }
    return f.h;
}

// A heading of the index: its entry, and the book that holds it first.
struct KeptHeading {
    const SearchEntry* entry;
    uint32_t book;
};

uint64_t record_hash(std::string_view book_title, const SearchEntry& e, const std::vector<uint32_t>& words) {
    Fnv f;
    f.add(book_title);
    f.add(e.id);
    f.add(e.title);
    f.add(e.snippet);
    for (const uint32_t w : words) f.add(w);
    return f.h;
}

}  // namespace

SearchBook search_book(std::string title, std::string page, std::vector<SearchEntry> entries) {
    SearchBook b;
    b.title = std::move(title);
    b.page = std::move(page);
    b.entries = std::move(entries);
    b.hash = index_hash(b);
    WordTable words;
    std::string lowered;
    std::vector<std::string_view> title_words_of;
    for (const SearchEntry& e : b.entries) {
        std::string_view rest = e.words;
        while (!rest.empty()) {
            const size_t space = std::min(rest.find(' '), rest.size());
            if (space > 0) b.in_text.words.push_back(words.number(rest.substr(0, space)));
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
        title_words(e.title, lowered, title_words_of);
        b.in_text.ends.push_back(static_cast<uint32_t>(b.in_text.words.size()));
        const size_t first = b.in_title.words.size();
        for (const std::string_view w : title_words_of) {
            const uint32_t n = words.number(w);
            if (std::find(b.in_title.words.begin() + static_cast<ptrdiff_t>(first), b.in_title.words.end(), n) ==
                b.in_title.words.end())
                b.in_title.words.push_back(n);
        }
        b.in_title.ends.push_back(static_cast<uint32_t>(b.in_title.words.size()));
        b.title_lengths.push_back(script_length(e.title));
    }
    b.words = std::move(words.bytes());
    // Each heading's words are the postings now.
    for (SearchEntry& e : b.entries) std::string().swap(e.words);
    return b;
}

std::vector<SearchFile> search_files(const std::vector<SearchBook>& books, size_t workers, const SearchPartSizes& sizes) {
    // The books indexed: one for each index that differs, with the pages
    // of its copies.
    std::vector<size_t> indexed;                // the first of each
    std::vector<std::vector<size_t>> copies;    // the books of each
    std::unordered_multimap<uint64_t, size_t> by_hash;  // to indexed
    for (size_t k = 0; k < books.size(); ++k) {
        size_t found = indexed.size();
        for (auto [at, end] = by_hash.equal_range(books[k].hash); at != end; ++at)
            if (same_index(books[indexed[at->second]], books[k])) found = at->second;
        if (found == indexed.size()) {
            by_hash.emplace(books[k].hash, indexed.size());
            indexed.push_back(k);
            copies.emplace_back();
        }
        copies[found].push_back(k);
    }

    // Every word, and the headings that hold it, as pairs of word and
    // heading in the order of the headings: each book's words numbered in
    // the index. A heading that another book of the same title holds as it
    // is (the same id, title, start and words: editions that differ
    // elsewhere) is indexed once, with the other books beside it.
    WordTable dictionary;
    HeadingWords in_text, in_title;
    std::vector<uint32_t> title_lengths, number, words;
    std::vector<KeptHeading> kept;
    std::vector<std::vector<uint32_t>> also;  // of each kept heading: the other books that hold it
    std::unordered_multimap<uint64_t, uint32_t> by_record;  // to kept
    for (uint32_t d = 0; d < indexed.size(); ++d) {
        const SearchBook& b = books[indexed[d]];
        number.clear();
        std::string_view rest = b.words;
        for (size_t space; (space = rest.find(' ')) != std::string_view::npos; rest.remove_prefix(space + 1))
            number.push_back(dictionary.number(rest.substr(0, space)));
        for (uint32_t j = 0; j < b.entries.size(); ++j) {
            const SearchEntry& e = b.entries[j];
            words.clear();
            for (uint32_t k = j > 0 ? b.in_text.ends[j - 1] : 0; k < b.in_text.ends[j]; ++k)
                words.push_back(number[b.in_text.words[k]]);
            const uint64_t h = record_hash(b.title, e, words);
            bool held = false;
            for (auto [at, end] = by_record.equal_range(h); at != end && !held; ++at) {
                const KeptHeading& k = kept[at->second];
                const auto from = in_text.words.begin() + (at->second > 0 ? in_text.ends[at->second - 1] : 0);
                held = books[indexed[k.book]].title == b.title && k.entry->id == e.id && k.entry->title == e.title &&
                       k.entry->snippet == e.snippet &&
                       std::equal(words.begin(), words.end(), from, in_text.words.begin() + in_text.ends[at->second]);
                if (held && k.book != d && std::find(also[at->second].begin(), also[at->second].end(), d) ==
                                               also[at->second].end())
                    also[at->second].push_back(d);
            }
            if (held) continue;
            by_record.emplace(h, static_cast<uint32_t>(kept.size()));
            kept.push_back({&e, d});
            also.emplace_back();
            in_text.words.insert(in_text.words.end(), words.begin(), words.end());
            in_text.ends.push_back(static_cast<uint32_t>(in_text.words.size()));
            for (uint32_t k = j > 0 ? b.in_title.ends[j - 1] : 0; k < b.in_title.ends[j]; ++k)
                in_title.words.push_back(number[b.in_title.words[k]]);
            in_title.ends.push_back(static_cast<uint32_t>(in_title.words.size()));
            title_lengths.push_back(b.title_lengths[j]);
        }
    }
    const uint32_t heading = static_cast<uint32_t>(kept.size());
    // The words in the order of their bytes, and each one's headings.
    std::vector<std::string_view> texts(dictionary.size());
    for (uint32_t w = 0; w < texts.size(); ++w) texts[w] = dictionary.word(w);
    std::vector<uint32_t> order(texts.size());
    for (uint32_t w = 0; w < order.size(); ++w) order[w] = w;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
    std::string folder = search_parts_folder;
    folder += '/';
    const auto part_path = [&](const std::string& name) {
        std::string path = folder;
        path += name;
        path += ".js";
        return path;
    };

    // The words, the books and the lengths of the titles.
    const auto words_file = [&](std::vector<SearchFile>& files, std::vector<size_t>&) {
        std::string data = "{\"words\":[";
        for (size_t w = 0; w < order.size(); ++w) {
            if (w > 0) data += ',';
            json_string(data, texts[order[w]]);
        }
        data += "],\n\"lengths\":[";
        for (size_t h = 0; h < title_lengths.size(); ++h) {
            if (h > 0) data += ',';
            decimal(data, title_lengths[h]);
        }
        data += "],\n\"books\":[";
        for (size_t d = 0; d < indexed.size(); ++d) {
            data += d > 0 ? ",\n[" : "\n[";
            json_string(data, books[indexed[d]].title);
            data += ",[";
            for (size_t c = 0; c < copies[d].size(); ++c) {
                if (c > 0) data += ',';
                json_string(data, books[copies[d][c]].page);
            }
            data += "]]";
        }
        data += "]}";
        files.push_back({part_path("words"), part_file("words", data)});
    };

    // The words' headings, in parts of about sizes.words bytes.
    const auto word_files = [&](std::vector<SearchFile>& files, std::vector<size_t>& firsts) {
        const HeadingLists text_lists(in_text, texts.size()), title_lists(in_title, texts.size());
        for (size_t w = 0; w < order.size();) {
            const std::string name = part_name('w', firsts.size());
            firsts.push_back(w);
            std::string data = "[";
            for (size_t first = w; w < order.size() && (w == first || data.size() < sizes.words); ++w) {
                if (w > first) data += ",\n";
                data += '[';
                heading_list(data, text_lists.of(order[w]));
                data += ',';
                heading_list(data, title_lists.of(order[w]));
                data += ']';
            }
            data += ']';
            files.push_back({part_path(name), part_file(name, data)});
        }
    };

    // The headings, in parts of about sizes.headings bytes.
    const auto heading_files = [&](std::vector<SearchFile>& files, std::vector<size_t>& firsts) {
        for (size_t h = 0; h < kept.size();) {
            const std::string name = part_name('h', firsts.size());
            firsts.push_back(h);
            std::string data = "[";
            for (size_t first = h; h < kept.size() && (h == first || data.size() < sizes.headings); ++h) {
                const SearchEntry& e = *kept[h].entry;
                if (h > first) data += ",\n";
                data += '[';
                decimal(data, kept[h].book);
                data += ',';
                json_string(data, e.id);
                data += ',';
                json_string(data, e.title);
                data += ',';
                json_string(data, e.snippet);
                if (!also[h].empty()) {
                    data += ",[";
                    for (size_t k = 0; k < also[h].size(); ++k) {
                        if (k > 0) data += ',';
                        decimal(data, also[h][k]);
                    }
                    data += ']';
                }
                data += ']';
            }
            data += ']';
            files.push_back({part_path(name), part_file(name, data)});
        }
    };

    // The three side by side, each with its files and its parts' firsts.
    std::vector<SearchFile> made[3];
    std::vector<size_t> part_firsts[3];
    std::atomic<bool> out_of_memory{false};
    side_by_side(3, workers, [&](size_t k) {
        try {
            if (k == 0) words_file(made[k], part_firsts[k]);
            else if (k == 1) word_files(made[k], part_firsts[k]);
            else heading_files(made[k], part_firsts[k]);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    });
    if (out_of_memory) throw std::bad_alloc();
    const std::vector<size_t>&word_parts = part_firsts[1], &heading_parts = part_firsts[2];
    std::vector<SearchFile> files(1);
    for (std::vector<SearchFile>& list : made)
        for (SearchFile& f : list) files.push_back(std::move(f));

    // The table of parts.
    std::string& table = files.front().bytes;
    files.front().name = search_index_name;
    table = "// The table of this library's search index, which index.html reads first;\n"
            "// the parts in search/ are loaded as a query needs them.\n"
            "var IPFTEXT_SEARCH = {\"folder\":\"";
    table += folder;
    table += "\",\"words\":" + std::to_string(order.size()) + ",\"headings\":" + std::to_string(heading);
    const auto firsts = [&](const char* name, const std::vector<size_t>& list) {
        table += ",\n\"";
        table += name;
        table += "\":[";
        for (size_t k = 0; k < list.size(); ++k) {
            if (k > 0) table += ',';
            table += std::to_string(list[k]);
        }
        table += ']';
    };
    firsts("wordParts", word_parts);
    firsts("headingParts", heading_parts);
    table += "};\n";
    return files;
}

}  // namespace ipf
