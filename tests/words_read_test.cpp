// What a book's own words say of it: the code page they are written in,
// where the header names another, and their language; on pages, e-books
// and in the program's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "golden.h"
#include "helpfile/helpfile.h"
#include "text/words_read.h"

using fx::Text;

namespace {

// A book of one heading whose text is `words`, `times` times over, under a
// header that names `code_page` and `country`.
std::string book_of(const std::string& words, int times, uint16_t code_page, uint16_t country = 1) {
    fx::HelpBuilder b;
    b.book("Book", code_page);
    Text t;
    for (int k = 0; k < times; ++k) t.w(words).code(fx::PARA);
    b.heading(1, "Book", {b.section(t)});
    std::string bytes = b.bytes();
    // The country, beside the code page in the country block's record.
    const size_t record = static_cast<uint8_t>(bytes[83]) | static_cast<uint8_t>(bytes[84]) << 8;
    bytes[record + 6] = static_cast<char>(country);
    bytes[record + 7] = static_cast<char>(country >> 8);
    return bytes;
}

ipf::Document document(const std::string& bytes) {
    return ipf::Document(ipf::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

const std::string russian = "\x8e\xa1\xea\xef\xe1\xad\xa5\xad\xa8\xa5 \xaf\xa0\xe0\xa0\xac\xa5\xe2\xe0\xae\xa2 "
                            "\xaa\xae\xac\xa0\xad\xa4\xad\xae\xa9 \xe1\xe2\xe0\xae\xaa\xa8";  // in 866
const std::string japanese = "\x82\xb1\x82\xea\x82\xcd \x93\xfa\x96\x7b\x8c\xea\x82\xcc \x90\xe0\x96\xbe\x82\xc5\x82\xb7";
const std::string german_850 = "Gr\x94\xe1" "e Fenster \x84ndern \x9a" "bersicht der die und das ist nicht mit";
// Line drawing and accented words, as in a Western reference.
const std::string drawn_850 = "\xc9\xcd\xcd\xbb \xba caf\x82 \xba \xc8\xcd\xcd\xbc r\x82sum\x82 the and of to is";

}  // namespace

// The header's code page, unless the words read as another script in a
// page that OS/2 used and not in the header's.
TEST(WordsRead, TheCodePageThatTheWordsAreWrittenIn) {
    const struct {
        const char* what;
        std::string bytes;
        uint32_t wanted;
    } cases[] = {
        {"Russian in 866 under a header of 850", book_of(russian, 20, 850), 866},
        {"Russian in 866 under a header of 437", book_of(russian, 20, 437), 866},
        {"Russian in 866 under its own header", book_of(russian, 20, 866), 866},
        {"Japanese in 942 under a header of 942", book_of(japanese, 20, 942), 942},
        {"Japanese in 942 under a header of 850", book_of(japanese, 20, 850), 942},
        {"a Western book of line drawing and accents stays", book_of(drawn_850, 40, 850), 850},
        {"German stays", book_of(german_850, 40, 850), 850},
        {"a book of few words stays as its header says", book_of(russian, 1, 850), 850},
        {"a header that names no known page: 850", book_of(russian, 1, 1), 850},
    };
    for (const auto& c : cases) {
        const ipf::Document doc = document(c.bytes);
        EXPECT_EQ(ipf::code_page_of_words(doc), c.wanted) << c.what;
        EXPECT_EQ(ipf::file_code_page(doc.file.data(), doc.file.size()), c.wanted) << c.what;
    }
    // Pages decode from it; --codepage header keeps the header's, a code
    // page named keeps that one.
    const std::string moved = book_of(russian, 20, 850);
    const std::string page = fx::convert(moved, {.code_page = ipf::code_page_of_file, .format = ipf::Format::html});
    EXPECT_NE(page.find("<html lang=\"ru\">"), std::string::npos);
    EXPECT_NE(page.find("\u041e\u0431\u044a\u044f\u0441\u043d\u0435\u043d\u0438\u0435"), std::string::npos);
    const std::string kept = fx::convert(moved, {.code_page = ipf::code_page_of_header, .format = ipf::Format::html});
    EXPECT_NE(kept.find("\u00c4\u00ed\u00db\u00b4"), std::string::npos);  // the same bytes in 850
    EXPECT_EQ(fx::convert(moved, {.code_page = 850, .format = ipf::Format::html}), kept);
    // Plain text in the file's bytes is as it was.
    EXPECT_EQ(fx::convert(moved).find("\xd0"), std::string::npos);
    EXPECT_NE(fx::convert(moved).find(russian.substr(0, 10)), std::string::npos);
}

// The language: by the script of most letters, and for Latin letters by
// the most common short words of each language; the country breaks a
// close call.
TEST(WordsRead, TheLanguageOfTheWords) {
    const struct {
        const char* what;
        std::string bytes;
        const char* wanted;
    } cases[] = {
        {"English", book_of("the file and the window of this program is for you", 10, 850, 49), "en"},
        {"German", book_of("der Ordner und die Datei ist nicht mit dem Programm", 10, 850, 1), "de"},
        {"French", book_of("les fichiers et des dossiers est une fen pour vous dans", 10, 850, 1), "fr"},
        {"Spanish", book_of("el programa para los archivos de las ventanas por una", 10, 850, 1), "es"},
        {"Italian", book_of("il programma di installazione che per non della finestra", 10, 850, 1), "it"},
        {"Dutch", book_of("het programma een bestand van niet voor met zijn", 10, 850, 1), "nl"},
        {"Swedish", book_of("och programmet att det som av till med inte", 10, 850, 1), "sv"},
        {"Portuguese", book_of("os arquivos uma janela com do da dos em um", 10, 850, 1), "pt"},
        {"Russian, under a header of 850", book_of(russian, 20, 850, 1), "ru"},
        {"Ukrainian in 855",
         book_of("\x8b\xd4\xe3\xe5\xa0\xd0\xde\xa4\x8a\xde \xd8\xe1\xd6\xac\xe1\xa0\xd2\xb7 \x8c\x8c "
                 "\xd8\xa0\xe1\xa0\xd2\xa8\xe5\xe1\xb7 \x8a \xeb\x8a\xc6\xd4\xd6",
                 20, 855, 380),
         "uk"},
        {"Greek in 869",
         book_of("\xa4\xf2\xee\xa2 \xee\xe9 \xea\xeb\xa2\xd8\xeb\xd6\xe6\xe6\xd6 \xde\xd8\xe4\xd6\xe2\xe3\xec\xee\x9b", 20,
                 869, 30),
         "el"},
        {"Japanese in 942", book_of(japanese, 20, 942, 81), "ja"},
        {"too few words", book_of("a file", 1, 850, 49), "und"},
        {"a close call, broken by the country", book_of("the and der die", 10, 850, 49), "de"},
        {"a close call that the country does not break", book_of("the and der die", 10, 850, 33), "und"},
    };
    for (const auto& c : cases) {
        const ipf::Document doc = document(c.bytes);
        EXPECT_EQ(ipf::language_of_words(doc, *ipf::find_code_page(ipf::code_page_of_words(doc))), c.wanted) << c.what;
    }
    // On the page, and in the e-book.
    const std::string german = book_of("der Ordner und die Datei ist nicht mit dem Programm", 10, 850, 1);
    EXPECT_NE(fx::convert(german, {.code_page = 850, .format = ipf::Format::html}).find("<html lang=\"de\">"),
              std::string::npos);
    const fx::Result r = fx::run(german, {.code_page = 850, .format = ipf::Format::html});
    EXPECT_EQ(r.language, "de");
}

// The corpus's installer and language helps, one book for each language,
// as their text is (the Russian ones under headers of 850 and 437).
TEST(WordsRead, TheLanguagesOfTheCorpusHelps) {
    const std::string corpus = IPFTEXT_CORPUS;
    if (golden::corpus_files(corpus).empty()) {
        if (golden::on_ci()) FAIL() << "CI=true but no corpus at " << corpus;
        GTEST_SKIP() << "no corpus at " << corpus;
    }
    const std::pair<const char*, const char*> books[] = {
        {"Amouse__INSTALL_DEU_Dest_EPFIHELP.INF", "de"}, {"Amouse__INSTALL_ENU_Dest_EPFIHELP.INF", "en"},
        {"Amouse__INSTALL_FRA_Dest_EPFIHELP.INF", "fr"}, {"Amouse__INSTALL_ITA_Dest_EPFIHELP.INF", "it"},
        {"Amouse__INSTALL_RUS_Dest_EPFIHELP.INF", "ru"}, {"Amouse__INSTALL_SWE_Dest_EPFIHELP.INF", "sv"},
        {"Amouse__INSTALL_RUS_EpfiHPLB.HLP", "ru"},      {"Amouse__Language_Help_AMou001.HLP", "en"},
        {"Amouse__Language_Help_AMou007.HLP", "ru"},     {"Amouse__Language_Help_AMou031.HLP", "nl"},
        {"Amouse__Language_Help_AMou033.HLP", "fr"},     {"Amouse__Language_Help_AMou034.HLP", "es"},
        {"Amouse__Language_Help_AMou039.HLP", "it"},     {"Amouse__Language_Help_AMou046.HLP", "sv"},
        {"Amouse__Language_Help_AMou049.HLP", "de"},     {"MMToolkit__Ver_1-1_BOOK_MMPROG.INF", "en"},
    };
    for (const auto& [name, wanted] : books) {
        const std::string bytes = golden::slurp(corpus + "/" + name);
        const ipf::Document doc = document(bytes);
        const uint32_t page = ipf::code_page_of_words(doc);
        EXPECT_EQ(ipf::language_of_words(doc, *ipf::find_code_page(page)), wanted) << name;
        EXPECT_EQ(page == 866, std::string(wanted) == "ru") << name;
    }
}
