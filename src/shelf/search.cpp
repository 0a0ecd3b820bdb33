#include "shelf/search.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>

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

// A list of headings, as differences.
void heading_list(std::string& out, const std::vector<uint32_t>& headings) {
    out += '[';
    uint32_t before = 0;
    for (size_t k = 0; k < headings.size(); ++k) {
        if (k > 0) out += ',';
        out += std::to_string(headings[k] - before);
        before = headings[k];
    }
    out += ']';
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

// A word of the index, and the headings that hold it.
struct IndexWord {
    std::string_view text;
    std::vector<uint32_t> in_text;   // headings whose words hold it
    std::vector<uint32_t> in_title;  // headings whose title does
};

// A book whose index is another's (the same title and entries).
bool same_index(const SearchBook& a, const SearchBook& b) {
    if (a.title != b.title || a.entries.size() != b.entries.size()) return false;
    for (size_t k = 0; k < a.entries.size(); ++k) {
        const SearchEntry &x = a.entries[k], &y = b.entries[k];
        if (x.id != y.id || x.title != y.title || x.snippet != y.snippet || x.words != y.words) return false;
    }
    return true;
}

uint64_t index_hash(const SearchBook& b) {
    uint64_t h = 1469598103934665603u;
    const auto add = [&](std::string_view s) {
        for (const char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211u;
        h = (h ^ 0xFF) * 1099511628211u;  // parts the strings
    };
    add(b.title);
    for (const SearchEntry& e : b.entries) {
        add(e.id);
        add(e.title);
        add(e.snippet);
        add(e.words);
    }
    return h;
}

}  // namespace

std::vector<SearchFile> search_files(const std::vector<SearchBook>& books, const SearchPartSizes& sizes) {
    // The books indexed: one for each index that differs, with the pages
    // of its copies.
    std::vector<size_t> indexed;                // the first of each
    std::vector<std::vector<size_t>> copies;    // the books of each
    std::unordered_multimap<uint64_t, size_t> by_hash;  // to indexed
    for (size_t k = 0; k < books.size(); ++k) {
        const uint64_t h = index_hash(books[k]);
        size_t found = indexed.size();
        for (auto [at, end] = by_hash.equal_range(h); at != end; ++at)
            if (same_index(books[indexed[at->second]], books[k])) found = at->second;
        if (found == indexed.size()) {
            by_hash.emplace(h, indexed.size());
            indexed.push_back(k);
            copies.emplace_back();
        }
        copies[found].push_back(k);
    }

    // Every word, and the headings that hold it, numbered in order.
    std::vector<IndexWord> words;
    std::unordered_map<std::string_view, uint32_t> number;
    std::deque<std::string> lowered_titles;  // which the words of titles point into
    std::vector<uint32_t> title_lengths;
    std::vector<std::string_view> in_title;
    const auto word_of = [&](std::string_view w) -> IndexWord& {
        const auto [at, added] = number.emplace(w, static_cast<uint32_t>(words.size()));
        if (added) words.push_back({w, {}, {}});
        return words[at->second];
    };
    const auto add = [](std::vector<uint32_t>& list, uint32_t heading) {
        if (list.empty() || list.back() != heading) list.push_back(heading);
    };
    uint32_t heading = 0;
    for (const size_t k : indexed) {
        for (const SearchEntry& e : books[k].entries) {
            std::string_view rest = e.words;
            while (!rest.empty()) {
                const size_t space = std::min(rest.find(' '), rest.size());
                if (space > 0) add(word_of(rest.substr(0, space)).in_text, heading);
                rest.remove_prefix(std::min(space + 1, rest.size()));
            }
            title_words(e.title, lowered_titles.emplace_back(), in_title);
            for (const std::string_view w : in_title) add(word_of(w).in_title, heading);
            title_lengths.push_back(script_length(e.title));
            ++heading;
        }
    }
    std::sort(words.begin(), words.end(), [](const IndexWord& a, const IndexWord& b) { return a.text < b.text; });

    std::vector<SearchFile> files(1);
    const std::string folder = std::string(search_parts_folder) + "/";

    // The words, the books and the lengths of the titles.
    {
        std::string data = "{\"words\":[";
        for (size_t w = 0; w < words.size(); ++w) {
            if (w > 0) data += ',';
            json_string(data, words[w].text);
        }
        data += "],\n\"lengths\":[";
        for (size_t h = 0; h < title_lengths.size(); ++h) {
            if (h > 0) data += ',';
            data += std::to_string(title_lengths[h]);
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
        files.push_back({folder + "words.js", part_file("words", data)});
    }

    // The words' headings, in parts of about sizes.words bytes.
    std::vector<size_t> word_parts;
    for (size_t w = 0; w < words.size();) {
        const std::string name = "w" + std::to_string(word_parts.size());
        word_parts.push_back(w);
        std::string data = "[";
        for (size_t first = w; w < words.size() && (w == first || data.size() < sizes.words); ++w) {
            if (w > first) data += ",\n";
            data += '[';
            heading_list(data, words[w].in_text);
            data += ',';
            heading_list(data, words[w].in_title);
            data += ']';
        }
        data += ']';
        files.push_back({folder + name + ".js", part_file(name, data)});
    }

    // The headings, in parts of about sizes.headings bytes.
    std::vector<size_t> heading_parts;
    {
        std::vector<const SearchEntry*> entries;
        std::vector<size_t> book_of;
        for (size_t d = 0; d < indexed.size(); ++d)
            for (const SearchEntry& e : books[indexed[d]].entries) {
                entries.push_back(&e);
                book_of.push_back(d);
            }
        for (size_t h = 0; h < entries.size();) {
            const std::string name = "h" + std::to_string(heading_parts.size());
            heading_parts.push_back(h);
            std::string data = "[";
            for (size_t first = h; h < entries.size() && (h == first || data.size() < sizes.headings); ++h) {
                if (h > first) data += ",\n";
                data += '[';
                data += std::to_string(book_of[h]);
                data += ',';
                json_string(data, entries[h]->id);
                data += ',';
                json_string(data, entries[h]->title);
                data += ',';
                json_string(data, entries[h]->snippet);
                data += ']';
            }
            data += ']';
            files.push_back({folder + name + ".js", part_file(name, data)});
        }
    }

    // The table of parts.
    std::string& table = files.front().bytes;
    files.front().name = search_index_name;
    table = "// The table of this library's search index, which index.html reads first;\n"
            "// the parts in search/ are loaded as a query needs them.\n"
            "var IPFTEXT_SEARCH = {\"folder\":\"";
    table += folder;
    table += "\",\"words\":" + std::to_string(words.size()) + ",\"headings\":" + std::to_string(heading);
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
