// Every pinned output still comes out byte for byte: the generated files
// always, the corpus files when the corpus folder is there (and with
// CI=true also when it is not, so that CI cannot skip them unseen).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "golden.h"

namespace {

// The table, by file: the lines of each file in their order.
std::map<std::string, std::vector<std::string>> table() {
    std::map<std::string, std::vector<std::string>> t;
    std::istringstream in(golden::slurp(IPFTEXT_GOLDENS));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) t[line.substr(0, line.find('\t'))].push_back(line);
    return t;
}

// Row by row: a row that differs is named by its file and setting set, and
// a text of the parallel path that differs is shown against the one
// thread's where that still gives the pinned bytes.
void expect_rows(const std::vector<std::string>& pinned, const std::string& name, const std::string& bytes,
                 bool parallel) {
    const std::vector<golden::Row> now = golden::rows(name, bytes, parallel);
    EXPECT_EQ(now.size(), pinned.size()) << name << ": setting sets";
    for (size_t k = 0; k < now.size() && k < pinned.size(); ++k) {
        if (now[k].line() == pinned[k]) continue;
        std::string why = name + ", settings " + now[k].set + (parallel ? ", on threads" : ", on one thread") +
                          ":\n  pinned: " + pinned[k] + "\n  now:    " + now[k].line();
        if (parallel) {
            const fx::Result one = golden::convert(bytes, now[k].set, false);
            const golden::Row sequential{name, now[k].set, one.text.size(), golden::digest(one.text), one.next};
            if (sequential.line() == pinned[k])
                why += "\n  one thread still gives the pinned text; against it, the " +
                       golden::first_difference(one.text, golden::convert(bytes, now[k].set, true).text);
            else
                why += "\n  one thread differs too";
        }
        ADD_FAILURE() << why;
    }
}

}  // namespace

// The same pinned bytes come from one thread and from several.
class Golden : public ::testing::TestWithParam<bool> {};

TEST_P(Golden, GeneratedFiles) {
    auto t = table();
    ASSERT_FALSE(t.empty()) << "no table at " << IPFTEXT_GOLDENS;
    for (const auto& [name, bytes] : golden::generated_files()) {
        ASSERT_TRUE(t.count(name)) << name << " is not in the table";
        expect_rows(t[name], name, bytes, GetParam());
    }
}

TEST_P(Golden, CorpusFiles) {
    const std::string dir = IPFTEXT_CORPUS;
    auto files = golden::corpus_files(dir);
    if (files.empty()) {
        if (golden::on_ci()) FAIL() << "CI=true but no corpus at " << dir;
        GTEST_SKIP() << "no corpus at " << dir;
    }
    auto t = table();
    std::set<std::string> seen;
    for (const auto& name : files) {
        seen.insert(name);
        if (!t.count(name)) {
            ADD_FAILURE() << name << " is not in the table";
            continue;
        }
        expect_rows(t[name], name, golden::slurp(dir + "/" + name), GetParam());
    }
    for (const auto& [name, lines] : t)
        if (name.rfind("generated:", 0) != 0 && !seen.count(name)) ADD_FAILURE() << name << " is pinned but missing";
}

INSTANTIATE_TEST_SUITE_P(Threads, Golden, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Parallel" : "Sequential"; });
