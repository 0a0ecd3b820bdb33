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

void expect_rows(const std::vector<std::string>& pinned, const std::string& name, const std::string& bytes,
                 bool parallel) {
    std::vector<std::string> now;
    for (const auto& r : golden::rows(name, bytes, parallel)) now.push_back(r.line());
    EXPECT_EQ(now, pinned) << name;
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
