// A help file as the page renderers read it: the document, and what they
// read of it beyond its text, once for the page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"
#include "text/codepages.h"
#include "text/words_read.h"

namespace ipf {

// Marks the sections of a list as written, as the text conversion does.
inline void mark_sections(const Document& doc, RunState& run, std::span<const uint16_t> list) {
    for (const uint16_t s : list)
        if (take_section(doc, run, s) && !doc.words_valid(doc.record(s))) return;
}

// What the page renderers read of a help file beyond its text, read once
// for the page.
struct Book {
    // Its text decoded from `page`.
    Book(const Document& d, const OtherBooks* other, const CodePage& page)
        : doc(d),
          other_books(other),
          fixed_pitch(fixed_pitch_fonts(d.file)),
          resources(read_resources(d.file)),
          pictures_at(pictures_base(d.file)),
          language(language_of_words(d, page)) {}
    const Document& doc;
    const OtherBooks* other_books;  // where links to other help files lead; null: nowhere
    const std::vector<bool> fixed_pitch;        // by font number
    const std::vector<ResourceEntry> resources;  // by resource number
    const uint32_t pictures_at;
    const std::string_view language;  // as its words say (language_of_words)
};

}  // namespace ipf
