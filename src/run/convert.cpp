#include "run/convert.h"

#include <vector>

#include "helpfile/helpfile.h"
#include "text/heading.h"
#include "text/section.h"

namespace ipf {

namespace {

uint32_t conversion_pass(Context& cx, const Options& o, uint32_t starthd, uint32_t endhd) {
    HelpFile& hf = cx.help;
    SectionDecoder decoder;
    auto write_heading = [&](std::vector<uint16_t>& whichsect, uint32_t h) {
        getheading(cx, whichsect, h);
        decoder.writesection(cx, whichsect);
    };
    const uint32_t no_of_heads = hf.hdr.no_of_heads;
    hf.load_dictionary();
    // Titles hold no byte below 0x20, so only a word can bring an LF.
    if (!hf.words_hold_lf) cx.out.lines_hold_no_lf();
    std::vector<uint16_t> whichsect;

    // A heading written earlier by inline expansion is skipped whole.
    uint32_t nsct = starthd;
    for (; nsct < endhd; ++nsct)
        if (hf.headdone[nsct] != 0) write_heading(whichsect, nsct);

    // Child continuation: the headings after the range that lie deeper than
    // the heading just before the stop point. With the stop point at heading
    // 0 there is no such heading, and nothing more is written.
    if (o.dochild == 1 && nsct < no_of_heads && nsct > 0) {
        const unsigned mumdepth = hf.getdepth(nsct - 1);
        while (hf.getdepth(nsct) > mumdepth) {
            if (hf.headdone[nsct] != 0) write_heading(whichsect, nsct);
            if (++nsct == no_of_heads) break;
        }
    }

    if (o.pfunc == 2) {
        while (nsct < no_of_heads && hf.headdone[nsct] == 0) ++nsct;
        return nsct < no_of_heads ? nsct : no_of_heads + 1;
    }

    // Orphan sections: those that no heading took, each ending as a heading's
    // text ends. A section written meanwhile by expansion is not repeated.
    if (o.pfunc == 0 && starthd == 0 && endhd == no_of_heads) {
        for (uint32_t s = 0; s < hf.hdr.no_of_sections; ++s) {
            if (hf.sects[s] != 1) continue;
            whichsect.assign(1, static_cast<uint16_t>(s));
            decoder.writesection(cx, whichsect);
        }
    }
    return 0;
}

}  // namespace

uint32_t convert(ByteView file, const Options& o, TextOut& out) {
    Style style;
    style.pfunc = o.pfunc;
    style.setlen = o.setlen;
    style.headblank = o.headblank;
    style.xref = o.xref;
    style.margin.assign(o.mgin, ' ');

    HelpFile hf(file);
    const uint32_t no_of_heads = hf.hdr.no_of_heads;
    uint32_t starthd = o.starthd.value_or(0);
    uint32_t endhd = o.endhd.value_or(no_of_heads);
    if (endhd > no_of_heads) endhd = no_of_heads;
    if (starthd > endhd) starthd = endhd;

    Context cx{style, hf, out};
    uint32_t result = 0;
    if (o.pfunc == 1) {
        // The listing covers every heading, whatever the range.
        std::vector<uint16_t> whichsect;
        for (uint32_t h = 0; h < no_of_heads; ++h) getheading(cx, whichsect, h);
    } else {
        result = conversion_pass(cx, o, starthd, endhd);
    }
    out.flush();
    return result;
}

}  // namespace ipf
