// What the page renderers share of the text: each byte of the help file as
// the characters that a format writes, and every word of the dictionary
// written so once for the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/buffer.h"
#include "text/codepages.h"

namespace ipf {

// How each byte of the help file is written: its character in UTF-8,
// escaped as the format needs, so that no byte from the file ever becomes
// markup. A NUL becomes U+FFFD, which HTML and CommonMark both ask for.
class Characters {
public:
    enum class Escaping {
        html,      // & < > as character references
        markdown,  // every character that CommonMark may read as markup, with a backslash
        none,      // as they are: for a fenced code block
    };
    Characters(const CodePage& page, Escaping escaping);
    // Appends the characters of n bytes. A pair of a double-byte page comes
    // whole from a word; a first byte with no fitting second byte after it
    // is U+FFFD, and the byte after it is read on its own.
    void append(MarkupBuffer& out, const char* bytes, size_t n) const;

private:
    struct Glyph {
        uint8_t len;  // 0: the first byte of a pair
        char bytes[7];
    };
    const CodePage& page_;
    Glyph glyph_[256];
    bool plain_[256];  // the byte is written as itself
};

// The characters of bytes of the help file in UTF-8, unescaped: a title as
// a value, to be escaped where it is written.
std::string utf8_text(const CodePage& page, std::string_view bytes);

// Text that is UTF-8 already (a file's name, a title decoded), as HTML text
// or an attribute's value: & < > " as character references.
std::string html_escaped(std::string_view utf8);
// The same for bytes that may not be UTF-8 (a name from a file system):
// what is no text, a control character among it, is U+FFFD.
std::string html_escaped_text(std::string_view bytes);

// The character of the reference "&name;" that this file writes, for
// reading a page back; 0 for any other name.
char html_reference_character(std::string_view name);

// A run's characters, for running text and for preformatted text, and
// every word of the dictionary as each of them writes it, escaped once
// rather than at every reference.
class MarkupTables {
public:
    MarkupTables(Characters::Escaping text, Characters::Escaping preformatted, const CodePage& page,
                 const Dictionary& dict);
    MarkupTables(const MarkupTables&) = delete;
    MarkupTables& operator=(const MarkupTables&) = delete;

    // Each word is followed by MarkupBuffer::short_word readable bytes.
    struct Words {
        MarkupBuffer chars;
        std::vector<Word> word;  // by dictionary number, into chars
        std::string_view operator[](uint32_t d) const { return {chars.data() + word[d].off, word[d].len}; }
    };
    const Characters text_chars, code_chars;
    const Words text_words;
    // The same as text_words where the two escape alike.
    const Words& code_words() const { return same_ ? text_words : code_words_; }

private:
    const bool same_;
    const Words code_words_;
    static Words prepare(const Dictionary& dict, const Characters& chars);
};

// The id of heading h, counted from 0: "h" and its number from 1.
std::string heading_id(uint32_t h);

}  // namespace ipf
