#include "text/heading.h"

#include <string>

namespace ipf {

HeadingEntry take_entry(Context& cx, std::vector<uint16_t>& list, uint32_t h) {
    cx.run.headdone[h] = 0;
    HeadingEntry e = cx.doc.decode_entry(h);
    list.assign(e.sections.begin(), e.sections.begin() + e.numsect);
    return e;
}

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

unsigned getheading(Context& cx, std::vector<uint16_t>& whichsect, uint32_t headno) {
    HeadingEntry e = take_entry(cx, whichsect, headno);
    // headno + 1 in decimal: at most five digits, as heading numbers are 16-bit.
    char digits[10];
    char* d = digits + sizeof digits;
    for (uint32_t v = headno + 1; v > 0 || d == digits + sizeof digits; v /= 10) *--d = static_cast<char>('0' + v % 10);
    const std::string_view qstr(d, static_cast<size_t>(digits + sizeof digits - d));
    const char marker[] = {'/', static_cast<char>('0' + e.level()), e.has_children() ? '+' : ' '};
    const std::string_view mark(marker, sizeof marker);

    std::string& mystr = cx.scratch;
    mystr.clear();
    if (cx.style.pfunc == 1) {
        // The number right-aligned in six columns, ending in column 7.
        mystr.append(" ");
        mystr.append(6 - qstr.size(), ' ');
        mystr.append(qstr);
        mystr.append(mark);
        mystr.append("    ");
        mystr.append(e.title_text());
        cx.out.line(mystr);
        return e.numsect;
    }
    mystr.append(" ");
    mystr.append(cx.style.margin);
    mystr.append(e.title_text());
    mystr.append("    ");
    mystr.append(qstr);
    mystr.append(mark);
    cx.out.line(mystr);
    if (cx.style.headblank != 0) cx.out.put("\n");
    return e.numsect;
}

unsigned subgetheading(Context& cx, std::vector<uint16_t>& subwhichsect, uint32_t subno) {
    HeadingEntry e = take_entry(cx, subwhichsect, subno);
    if (is_glossary(e.title_text())) {
        cx.run.headdone[subno] = 1;
        return 0;
    }
    return e.numsect;
}

}  // namespace ipf
