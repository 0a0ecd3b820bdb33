// A large, well-formed synthetic help file, for the benchmark.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A manual of about `size` bytes: thousands of headings in a nested tree,
// paragraphs of dictionary words with a natural mix of word lengths,
// indented lists, line breaks, some links and some shared sections. The
// same size and seed give the same bytes.
std::string synthetic_help_file(size_t size, unsigned seed = 1);

// The four-heading example manual that the README converts.
std::string example_help_file();

// A short manual whose words hold accented letters in code page 850:
// "Übersicht", "café", "Straße", "naïve".
std::string accented_help_file();

// Book `number` of a shelf whose books link to each other: it holds
// resource numbers 1 to 50 under the titles "Topic 1" to "Topic 50", and
// its text links `links` times to those numbers, in another book, by the
// titles' words.
std::string shelf_help_file(unsigned number, unsigned links);

}  // namespace bench
