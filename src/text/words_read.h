// What a book's own words say of it: the code page they are written in,
// where the one its header names does not fit them, and their language.
// Both read the letters of the dictionary's words, each counted as often
// as the text refers to it (in a large book, in sections spread over it
// that hold about 1 MB of its text).
#pragma once

#include <cstdint>
#include <string_view>

#include "helpfile/helpfile.h"
#include "text/codepages.h"

namespace ipf {

// The code page that the header names, where it is one of the tables',
// else 850.
uint32_t header_code_page(const Document& doc);

// The code page that the book's words are written in: the header's, unless
// its words read as another script in a code page that OS/2 used and not in
// the header's. A Latin page that reads most of the text's letters as
// accented ones (a Latin text has few: at most 5.1 % of the letters of any
// corpus book) while 866 reads nine in ten of them as Cyrillic gives 866,
// and while 942 reads nine in ten of its bytes past ASCII as Japanese,
// 942. A text of fewer than 200 letters keeps the header's.
uint32_t code_page_of_words(const Document& doc);

// The language of the book's words decoded from `page`, as a BCP 47 tag:
// by the script of most of their letters (Cyrillic ru, or uk with
// Ukrainian's own letters; Greek el; kana ja; Hangul ko; Han alone zh), and
// for Latin letters by the most common short words of English, German,
// French, Spanish, Italian, Dutch, Swedish and Portuguese, one of which
// must be found at least five times and twice as often as any other (the
// country that the header states breaks a closer call); "und" where the
// words do not decide, or the Latin letters are mostly accented ones (the
// text of a code page that the tables lack).
std::string_view language_of_words(const Document& doc, const CodePage& page);

}  // namespace ipf
