// Real help files from public archives, read where they lie; skipped when
// the folder is not there (and failed then with CI=true).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "golden.h"
#include "helpfile/helpfile.h"
#include "run/convert.h"
#include "text/textout.h"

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

namespace {

// The text of each heading of a document alone.
std::vector<std::string> heading_texts(const ipf::Document& doc) {
    std::vector<std::string> texts;
    for (uint32_t h = 0; h < doc.hdr.heading_count; ++h) {
        ipf::StringSink sink;
        const ipf::Settings one{.mode = ipf::Mode::range, .first_heading = h, .end_heading = h + 1};
        ipf::convert_document(doc, one, sink, {.threads = 1}, {}, nullptr, nullptr);
        texts.push_back(std::move(sink.bytes));
    }
    return texts;
}

// Whether the record of section s lies whole inside the document's bytes.
bool whole(const ipf::Document& doc, uint32_t s) {
    const ipf::SectionRecord rec = doc.record(s);
    return rec.words_at != 0 && rec.text.size() == rec.stated_length &&
           rec.words_at + 2 * uint64_t{rec.word_count} <= doc.file.size();
}

// Whether the words of `part` come in `of` in the same order; the last may
// be the start of one (its text cut short there).
bool words_within(const std::string& part, const std::string& of) {
    std::istringstream a(part), b(of);
    std::vector<std::string> wanted;
    for (std::string w; a >> w;) wanted.push_back(w);
    std::string have;
    for (size_t k = 0; k < wanted.size(); ++k) {
        const bool last = k + 1 == wanted.size();
        do {
            if (!(b >> have)) return false;
        } while (last ? !have.starts_with(wanted[k]) : have != wanted[k]);
    }
    return true;
}

}  // namespace

// Every book cut at 20, 40, 60 and 80 % of its size: a heading whose
// sections the cut book holds whole (by the offset table that is left, or
// found after the dictionary) has the whole book's text, byte for byte; any
// other heading has no word that the whole book does not give it, in the
// same order.
TEST(Corpus, CutShortBooksKeepTheTextOfWhatRemains) {
    auto files = golden::corpus_files(IPFTEXT_CORPUS);
    if (files.empty()) {
        if (golden::on_ci()) FAIL() << "CI=true but no corpus at " << IPFTEXT_CORPUS;
        GTEST_SKIP() << "no corpus at " << IPFTEXT_CORPUS;
    }
    size_t found = 0;
    for (const auto& name : files) {
        const std::string bytes = golden::slurp(std::string(IPFTEXT_CORPUS) + "/" + name);
        const ipf::Document book(ipf::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        const std::vector<std::string> expected = heading_texts(book);
        for (const int percent : {20, 40, 60, 80}) {
            SCOPED_TRACE(name + " cut at " + std::to_string(percent) + " %");
            const size_t size = bytes.size() * static_cast<size_t>(percent) / 100;
            const ipf::Document cut(ipf::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), size));
            found += cut.found_records().offsets.size();
            const ipf::Header& h = cut.hdr;
            // Without its dictionary nothing is found; without its contents
            // there are no headings to compare.
            const bool dictionary = uint64_t{h.dictionary_at} + h.dictionary_length <= size;
            if (!dictionary) {
                EXPECT_TRUE(cut.found_records().offsets.empty());
            }
            if (!dictionary || uint64_t{h.headings_at} + h.headings_length > size) continue;
            const std::vector<std::string> texts = heading_texts(cut);
            ASSERT_EQ(texts.size(), expected.size());
            for (uint32_t k = 0; k < texts.size(); ++k) {
                const ipf::HeadingEntry e = cut.decode_entry(k);
                bool all_whole = true;
                for (unsigned n = 0; n < e.section_count; ++n)
                    all_whole = all_whole && (e.sections[n] >= h.section_count || whole(cut, e.sections[n]));
                if (all_whole)
                    EXPECT_TRUE(texts[k] == expected[k]) << "heading " << k << ":\n" << texts[k] << "\nwhole:\n" << expected[k];
                else
                    EXPECT_TRUE(words_within(texts[k], expected[k])) << "heading " << k << ":\n" << texts[k];
            }
        }
    }
    // The cuts before the offset table do find records.
    EXPECT_GT(found, size_t{10000});
}
