// Real help files from public archives, read where they lie; skipped when
// the folder is not there (and failed then with CI=true).
#include <gtest/gtest.h>

#include "fixture.h"
#include "golden.h"

TEST(Corpus, ListsAndConvertsEveryFile) {
    auto files = golden::corpus_files(IPFTEXT_CORPUS);
    if (files.empty()) {
        if (golden::on_ci()) FAIL() << "CI=true but no corpus at " << IPFTEXT_CORPUS;
        GTEST_SKIP() << "no corpus at " << IPFTEXT_CORPUS;
    }
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        std::string f = golden::slurp(std::string(IPFTEXT_CORPUS) + "/" + name);
        std::string listing = fx::convert(f, {.mode = ipf::Mode::listing});
        // crlf_only accepts empty text, so an empty listing has to be ruled out on its own.
        EXPECT_GT(listing.size(), 0u);
        EXPECT_TRUE(fx::crlf_only(listing));
        std::string plain = fx::convert(f);
        EXPECT_GT(plain.size(), listing.size());
        EXPECT_TRUE(fx::crlf_only(plain));
        // In this narrow form and the linked one below only the line ends are checked, since their
        // sizes depend on the file.
        std::string narrow = fx::convert(f, {.width = 40, .margin = 4, .blank_lines = ipf::BlankLines::in_texts_too});
        EXPECT_TRUE(fx::crlf_only(narrow));
        std::string linked = fx::convert(f, {.end_heading = 3, .expand_links = true, .child_continuation = true});
        EXPECT_TRUE(fx::crlf_only(linked));
        fx::Result batch = fx::run(f, {.mode = ipf::Mode::batch, .end_heading = 1, .expand_links = true, .child_continuation = true});
        // The range ends at heading 1, so the next one is 1, or a later one where link expansion
        // or child continuation has already written the headings that follow.
        EXPECT_GE(batch.next, 1u);
    }
}
