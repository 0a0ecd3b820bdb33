/*
 * Builds heading and listing lines in the context's shared scratch string and fills the callers'
 * section lists. Writing and expansion both go through take_entry, which clears the heading's mark
 * in headings_left, so that the conversion pass skips it later.
 */
#include "text/heading.h"

#include <string>

namespace ipf {

HeadingEntry take_entry(Context& cx, std::vector<uint16_t>& list, uint32_t h) {
    cx.run.headings_left[h] = 0;
    HeadingEntry e = cx.doc.decode_entry(h);
    list.assign(e.sections.begin(), e.sections.begin() + e.section_count);
    return e;
}

// Compares a prefix only, so "Glossary of Terms" matches too; folding just a to z keeps the locale
// out of it.
bool is_glossary(std::string_view title) {
    static constexpr std::string_view word = "GLOSSARY";
    if (title.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = title[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

unsigned write_heading(Context& cx, std::vector<uint16_t>& sections, uint32_t heading) {
    HeadingEntry e = take_entry(cx, sections, heading);
    // heading + 1 in decimal: at most five digits, as heading numbers are 16-bit.
    char digits[10];
    char* d = digits + sizeof digits;
    // The digits go in from the end backwards: heading 11 gives 12, first '2', then '1' in front
    // of it.
    for (uint32_t v = heading + 1; v > 0 || d == digits + sizeof digits; v /= 10) *--d = static_cast<char>('0' + v % 10);
    const std::string_view number(d, static_cast<size_t>(digits + sizeof digits - d));
    const char marker[] = {'/', static_cast<char>('0' + e.level()), e.has_children() ? '+' : ' '};
    const std::string_view mark(marker, sizeof marker);

    std::string& line = cx.scratch;
    line.clear();
    if (cx.style.listing) {
        // The number right-aligned in six columns, ending in column 7.
        line.append(" ");
        // With at most five digits the unsigned subtraction cannot wrap; 42 gets four spaces here.
        line.append(6 - number.size(), ' ');
        line.append(number);
        line.append(mark);
        line.append("    ");
        line.append(e.title_text());
        cx.out.line(line);
        return e.section_count;
    }
    line.append(" ");
    line.append(cx.style.margin);
    line.append(e.title_text());
    line.append("    ");
    line.append(number);
    line.append(mark);
    cx.out.line(line);
    if (cx.style.blank_lines != BlankLines::none) cx.out.put("\n");
    return e.section_count;
}

unsigned expansion_sections(Context& cx, std::vector<uint16_t>& sections, uint32_t link_target) {
    HeadingEntry e = take_entry(cx, sections, link_target);
    if (is_glossary(e.title_text())) {
        // take_entry has cleared the mark, so it is set again for the pass to find. The list is
        // filled all the same; the 0 tells the caller not to use it.
        cx.run.headings_left[link_target] = 1;
        return 0;
    }
    return e.section_count;
}

}  // namespace ipf
