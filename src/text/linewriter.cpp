#include "text/linewriter.h"

namespace ipf {

int write_it(const Style& style, TextOut& out, Line& outline, int fch, int ffg, int pline) {
    const size_t linelength = outline.size();
    if (linelength > 0 && outline.back() == ' ') outline.pop_back();

    // The line to write is outline[0, cut); a carried word, when the line
    // wraps, is outline[keep, keep_end).
    const std::string_view all = outline.view();
    size_t cut = all.size();
    size_t keep = cut, keep_end = cut;
    bool wrapped = false;
    // The width test uses the length from before the trailing space went.
    if (linelength > style.setlen) {
        size_t lastspace = all.rfind(' ');
        if (lastspace != std::string_view::npos) {
            wrapped = true;
            cut = lastspace;
            keep = lastspace + 1;
            size_t word = all.size() - keep;
            keep_end = keep + (word < style.setlen ? word : style.setlen);
        }
    }

    const std::string_view text = all.substr(0, cut);
    size_t allsp = 0;
    while (allsp < text.size() && (text[allsp] == ' ' || text[allsp] == '\t')) ++allsp;
    const bool blank = allsp == text.size();

    if (style.headblank != 2) {
        if (!blank) out.line(text);
    } else {
        if (pline == 1) {
            out.line(text);
            if (blank) pline = 0;
        }
        if (pline == 0 && !blank) {
            out.line(text);
            pline = 1;
        }
    }

    // The next line: indentation and margin (both spaces), then the word.
    const size_t lead = static_cast<size_t>(ffg) + style.margin.size();
    if (wrapped) {
        outline.truncate(keep_end);
        if (fch != 0) outline.push_back(' ');
        outline.replace_front(keep, lead);
    } else {
        outline.truncate(0);
        outline.pad_to(lead);
    }
    return pline;
}

}  // namespace ipf
