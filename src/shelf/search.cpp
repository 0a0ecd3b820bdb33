#include "shelf/search.h"

namespace ipf {

namespace {

void json_string(std::string& out, const std::string& s) {
    out += '"';
    size_t plain = 0;  // the start of the run of bytes that go as they are
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\' && c != '<') continue;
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
        } else {
            out += "\\u003c";  // never "</script>" in a script
        }
    }
    out.append(s, plain, s.size() - plain);
    out += '"';
}

}  // namespace

std::string headings_json(const std::vector<SearchEntry>& entries) {
    std::string s = "[";
    for (const SearchEntry& e : entries) {
        s += "\n[";
        json_string(s, e.id);
        s += ',';
        json_string(s, e.title);
        s += ',';
        json_string(s, e.snippet);
        s += ',';
        json_string(s, e.words);
        s += "],";
    }
    s += "]";
    return s;
}

std::string search_script(const std::vector<SearchBook>& books) {
    std::string s = "// The search index of this library, which index.html reads: every book's\n"
                    "// title, page and headings (id, title, the start of the text, the words).\n"
                    "var IPFTEXT_LIBRARY = {books: [\n";
    for (const SearchBook& b : books) {
        s += '[';
        json_string(s, b.title);
        s += ',';
        json_string(s, b.page);
        s += ',';
        s += b.headings;
        s += "],\n";
    }
    s += "]};\n";
    return s;
}

}  // namespace ipf
