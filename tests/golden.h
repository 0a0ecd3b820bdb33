// Pinned outputs: for each help file and each of a few setting sets, the
// size and digest of the text, and the batch-mode next heading. The table
// in tests/golden/outputs.tsv is the truth that every change of the
// converter is checked against.
#pragma once

#include <string>
#include <vector>

#include "fixture.h"

namespace golden {

// One line of the table: file, set, bytes, digest, next (tab-separated).
struct Row {
    std::string file, set;
    size_t bytes = 0;
    std::string digest;
    unsigned long next = 0;
    std::string line() const;
};

// 64-bit FNV-1a, as 16 hex digits.
std::string digest(const std::string& bytes);

// The rows of one help file under every setting set, converted on one
// thread or, with parallel, on several in tiny chunks.
std::vector<Row> rows(const std::string& name, const std::string& file, bool parallel = false);

// The conversion of one row: the file under the setting set named.
fx::Result convert(const std::string& file, const std::string& set, bool parallel);

// Where two texts first differ: the byte, the line, and that line and the
// two after it of each, with CR and LF shown.
std::string first_difference(const std::string& a, const std::string& b);

// The generated help files that are pinned beside the corpus: the example
// manual, a synthetic manual and a damaged sample.
std::vector<std::pair<std::string, std::string>> generated_files();

// The corpus files (.inf and .hlp, any letter case) in dir, sorted by name.
std::vector<std::string> corpus_files(const std::string& dir);

std::string slurp(const std::string& path);

// Whether this is a CI run (CI=true), where a missing corpus is a failure
// rather than a reason to skip.
bool on_ci();

}  // namespace golden
