// The library's search index in parts: what the files hold, whatever bytes
// the words are made of, and books with the same index indexed once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shelf/search.h"
#include "text/utf8.h"

namespace {

using ipf::SearchBook;
using ipf::SearchEntry;
using ipf::SearchFile;

// Walks the string one character at a time: bytes below 0x80 pass as they are, and for others a
// length of 0 from utf8_length means a malformed sequence.
bool is_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) < 0x80) continue;
        const size_t n = ipf::utf8_length(s, i);
        if (n == 0) return false;
        // The loop's own ++i takes the last step: a two-byte character at index 3 moves i to 4
        // here, then to 5.
        i += n - 1;
    }
    return true;
}

// A name that is not there gives a text such as "(no search/words.js)", so the searches made in it
// fail and print which file was absent.
std::string file_named(const std::vector<SearchFile>& files, const std::string& name) {
    for (const SearchFile& f : files)
        if (f.name == name) return f.bytes;
    return "(no " + name + ")";
}

TEST(SearchIndex, AnyBytesMakeScriptsThatAreUtf8AndCloseNothing) {
    std::vector<SearchBook> books;
    // The bytes cover several ways to be malformed: \xff and \xfe occur in no UTF-8, \xed\xa0\x80
    // spells the surrogate U+D800, and the \xc3 that ends the snippet lacks its second byte. Each
    // of the title's three bad bytes counts as one character, so its length below is 1 + 3 + 13 =
    // 17.
    books.push_back(ipf::search_book("Caf\xc3\xa9 \xff</script>", "a.html",
                                     {{"h1", "T\xed\xa0\x80it</SCRIPT>le", "snip\x01pet \xc3", "w\xff\xfe x</script> \xf0\x9f\x98\x80"}}));
    const std::vector<SearchFile> files = ipf::search_files(books, 2);
    // The tests below read the table through files.front(), so search.js has to come first.
    ASSERT_EQ(files.front().name, "search.js");
    for (const SearchFile& f : files) {
        EXPECT_TRUE(is_utf8(f.bytes)) << f.name;
        // Looking for a bare '<' covers the closing tag in upper and lower case, in titles,
        // snippets and words alike.
        EXPECT_EQ(f.bytes.find('<'), std::string::npos) << f.name;
        EXPECT_EQ(f.bytes.find('\x01'), std::string::npos) << f.name;
    }
    const std::string words = file_named(files, "search/words.js");
    // A byte that is no UTF-8 is U+FFFD; a character past the BMP stays.
    EXPECT_NE(words.find("\"w\\ufffd\\ufffd\""), std::string::npos) << words;
    // The four raw bytes of U+1F600 are expected, not an escape, as a word of their own.
    EXPECT_NE(words.find("\"\xf0\x9f\x98\x80\""), std::string::npos) << words;
    // A title's length is in the script's UTF-16 units: "T", three bytes
    // of a surrogate, "it</SCRIPT>le".
    EXPECT_NE(words.find("\"lengths\":[17]"), std::string::npos) << words;
}

// Books count as copies when both the title and the entries are equal. Of the four books here only
// the first two are, so they share one record with two pages.
TEST(SearchIndex, CopiesOfABookAreIndexedOnceWithTheirPages) {
    const std::vector<SearchEntry> entries = {{"h1", "DosOpen", "Opens a file", "dosopen opens a file"},
                                              {"h2", "DosClose", "Closes it", "dosclose closes it"}};
    std::vector<SearchEntry> other = entries;
    // Only a snippet changes; the indexed words stay equal. That is enough to give the third book
    // a record of its own.
    other[1].snippet = "Closes it, a different edition";
    std::vector<SearchBook> books;
    books.push_back(ipf::search_book("Reference", "one/ref.inf.html", entries));
    books.push_back(ipf::search_book("Reference", "two/ref.inf.html", entries));
    books.push_back(ipf::search_book("Reference", "three/ref.inf.html", other));
    books.push_back(ipf::search_book("Reference copy", "four/ref.inf.html", entries));
    // Five headings are expected: two from the first book, none from its copy, one from the third
    // (its changed "DosClose") and two from the book with another title.
    const std::vector<SearchFile> files = ipf::search_files(books, 1);
    // The third book's first heading is the first's, as it is.
    EXPECT_NE(files.front().bytes.find("\"headings\":5"), std::string::npos) << files.front().bytes;
    const std::string words = file_named(files, "search/words.js");
    EXPECT_NE(words.find("[\"Reference\",[\"one/ref.inf.html\",\"two/ref.inf.html\"]],\n"
                         "[\"Reference\",[\"three/ref.inf.html\"]],\n"
                         "[\"Reference copy\",[\"four/ref.inf.html\"]]"),
              std::string::npos)
        << words;
}

// Here the books differ as wholes, so sharing happens heading by heading, and only between books
// of one title. The count of 5 is two for the first book, one for the second, whose "h2" differs,
// and two for "KeyRing 2".
TEST(SearchIndex, AHeadingThatEditionsHoldAlikeIsIndexedOnce) {
    const std::vector<SearchEntry> first = {{"h1", "Windows", "The login window", "windows the login window"},
                                            {"h2", "Tips", "Hints", "tips hints"}};
    std::vector<SearchEntry> second = first;
    // The id, title and snippet stay equal, so the two "Tips" records look the same but for their
    // book numbers, 0 and 1. They must still be kept apart, since their words differ.
    second[1].words = "tips hints more";  // the same start, more words
    // The entries are an unchanged copy; what differs is the title "KeyRing 2" passed with them
    // below.
    std::vector<SearchEntry> other_title = first;
    std::vector<SearchBook> books;
    books.push_back(ipf::search_book("KeyRing", "a.html", first));
    books.push_back(ipf::search_book("KeyRing", "b.html", second));
    books.push_back(ipf::search_book("KeyRing 2", "c.html", other_title));
    const std::vector<SearchFile> files = ipf::search_files(books, 1);
    EXPECT_NE(files.front().bytes.find("\"headings\":5"), std::string::npos) << files.front().bytes;
    const std::string headings = file_named(files, "search/h0.js");
    // The closing [1] lists the other book that holds this heading, beside book 0 at the front.
    EXPECT_NE(headings.find("[0,\"h1\",\"Windows\",\"The login window\",[1]]"), std::string::npos) << headings;
    // The match runs across line ends to show that nothing stands between these records: book 1
    // has no "Windows" of its own, while book 2 has one.
    EXPECT_NE(headings.find("[0,\"h2\",\"Tips\",\"Hints\"],\n[1,\"h2\",\"Tips\",\"Hints\"],\n"
                            "[2,\"h1\",\"Windows\",\"The login window\"]"),
              std::string::npos)
        << headings;
}

TEST(SearchIndex, PartsAreCutAtTheirSizeAndTabled) {
    std::vector<SearchBook> books;
    for (int b = 0; b < 3; ++b) {
        std::vector<SearchEntry> entries;
        for (int h = 0; h < 40; ++h) {
            // Numbers run from 0 to 119 across the three books, so no two headings are alike and
            // none is merged, though the ids h0 to h39 repeat in each book.
            const std::string n = std::to_string(b * 40 + h);
            std::string id = "h", title = "Topic ", snippet = "About ", words = "topic about w";
            id += std::to_string(h);
            title += n;
            snippet += n;
            words += n;
            entries.push_back({id, title, snippet, words});
        }
        std::string page = "b";
        page += std::to_string(b);
        page += ".html";
        books.push_back(ipf::search_book("Book", page, entries));
    }
    // The limits are far below the size of the whole index, which forces more than five parts of
    // each kind.
    const std::vector<SearchFile> files = ipf::search_files(books, 3, {200, 300});
    size_t word_parts = 0, heading_parts = 0;
    for (const SearchFile& f : files) {
        // "search/words.js" begins with the same prefix but is not a numbered part, so it is left
        // out by name.
        word_parts += f.name.rfind("search/w", 0) == 0 && f.name != "search/words.js";
        heading_parts += f.name.rfind("search/h", 0) == 0;
        if (f.name != "search.js") {
            EXPECT_EQ(f.bytes.rfind("IPFTEXT_PART(\"", 0), 0u) << f.name;
        }
    }
    EXPECT_GT(word_parts, 5u);
    EXPECT_GT(heading_parts, 5u);
    // The table names as many parts as there are, from the first word and
    // heading.
    const std::string& table = files.front().bytes;
    // Counts the numbers in one array of the table by its commas: "key":[0,40,80] has two, so n
    // ends at 3. The search includes the leading 0, so an array that starts elsewhere gives 0 and
    // fails the comparison.
    const auto count_of = [&](const char* key) {
        std::string begins = "\"";
        begins += key;
        begins += "\":[0";
        const size_t from = table.find(begins);
        if (from == std::string::npos) return size_t{0};
        const size_t to = table.find(']', from);
        size_t n = 1;
        for (size_t i = from; i < to; ++i) n += table[i] == ',';
        return n;
    };
    EXPECT_EQ(count_of("wordParts"), word_parts) << table;
    EXPECT_EQ(count_of("headingParts"), heading_parts) << table;
    // There are 3 × 40 = 120 headings. The 242 words are "topic" and "about", shared by all
    // headings, and two more for each heading.
    EXPECT_NE(table.find("\"words\":242,\"headings\":120"), std::string::npos) << table;
}

}  // namespace
