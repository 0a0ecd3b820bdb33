/*
 * Turns conversions into rows that can be compared with a pinned table: rows walks the setting
 * sets in order, convert looks each one up by name and runs it, and digest shrinks the text to 16
 * hex digits. When a digest no longer matches, convert and first_difference can bring back both
 * texts and show where they part. The other functions supply the inputs, generated or read from a
 * folder.
 */
#include "golden.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "synthetic.h"

namespace golden {

namespace {

// The name is both the second column of a row and the key that convert searches by. Pinned rows
// are compared by position, so renaming or reordering a set changes what the table must hold.
struct Set {
    const char* name;
    ipf::Settings args;
};

// Listing; defaults; narrow with margin and blank policy 2; inline expansion
// with child continuation over a short range; inline expansion over the
// whole file with orphans; a batch range; blank policy 0.
const Set sets[] = {
    {"list", {.mode = ipf::Mode::listing}},
    {"default", {}},
    {"w40m4b2", {.width = 40, .margin = 4, .blank_lines = ipf::BlankLines::in_texts_too}},
    {"xref-child", {.mode = ipf::Mode::range, .end_heading = 3, .width = 72, .margin = 2, .expand_links = true, .child_continuation = true}},
    {"xref-all", {.expand_links = true}},
    {"batch", {.mode = ipf::Mode::batch, .first_heading = 1, .end_heading = 5, .child_continuation = true}},
    {"b0", {.blank_lines = ipf::BlankLines::none}},
};

}  // namespace

std::string Row::line() const {
    return file + "\t" + set + "\t" + std::to_string(bytes) + "\t" + digest + "\t" + std::to_string(next);
}

std::string digest(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be
    // sign-extended and give another hash. Empty input leaves the start value, cbf29ce484222325.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

fx::Result convert(const std::string& file, const std::string& set, bool parallel) {
    const ipf::Tuning tuning{.threads = parallel ? 3u : 1u, .chunk_bytes = parallel ? 4096u : 0u};
    for (const Set& s : sets)
        if (set == s.name) return fx::run(file, s.args, tuning);
    // An unknown set name ends here as an empty text with next 0, not as an error.
    return {};
}

std::vector<Row> rows(const std::string& name, const std::string& file, bool parallel) {
    std::vector<Row> r;
    for (const Set& s : sets) {
        fx::Result res = convert(file, s.name, parallel);
        r.push_back({name, s.name, res.text.size(), digest(res.text), res.next});
    }
    return r;
}

std::string first_difference(const std::string& a, const std::string& b) {
    const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    if (at == a.size() && at == b.size()) return "the texts are the same";
    const size_t line_start = at == 0 ? 0 : a.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    const size_t line = static_cast<size_t>(std::count(a.begin(), a.begin() + static_cast<long>(line_start), '\n')) + 1;
    // This line and the next two, of each text, with CR LF shown.
    auto lines = [&](const std::string& t) {
        std::string shown;
        size_t end = line_start;
        for (int n = 0; n < 3 && end < t.size(); ++n) end = std::min(t.size(), t.find('\n', end) + 1);
        for (char c : t.substr(std::min(line_start, t.size()), end - std::min(line_start, t.size())))
            shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n    ") : std::string(1, c);
        return shown.empty() ? std::string("(the text ends)") : shown;
    };
    return "first difference at byte " + std::to_string(at) + ", line " + std::to_string(line) + ":\n  one:\n    " +
           lines(a) + "\n  other:\n    " + lines(b);
}

std::vector<std::pair<std::string, std::string>> generated_files() {
    // A small manual of every kind of content, then the same file damaged:
    // cut short, and with bytes overwritten.
    const std::string sample = fx::sample_help_file();
    std::string scrambled = sample;
    // XOR with a non-zero value changes each byte it touches, every seventh from offset 80; the
    // length and the first 80 bytes stay as they were.
    for (size_t i = 80; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    return {
        {"generated:example", bench::example_help_file()},
        {"generated:synthetic-2MB", bench::synthetic_help_file(2000000, 7)},
        {"generated:sample", sample},
        {"generated:sample-cut", sample.substr(0, sample.size() * 2 / 3)},
        {"generated:sample-scrambled", scrambled},
    };
}

std::vector<std::string> corpus_files(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception, which
    // the callers take as a missing corpus.
    for (auto& e : fs::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == ".inf" || ext == ".hlp") files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string slurp(const std::string& path) {
    // Binary mode keeps CR LF pairs as they are; a file that cannot be opened reads as an empty
    // string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool on_ci() {
    const char* ci = std::getenv("CI");
    // Only the exact value counts: unset, "1" or "TRUE" all give false.
    return ci && std::string(ci) == "true";
}

}  // namespace golden
