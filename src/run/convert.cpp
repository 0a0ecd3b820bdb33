// Listing mode and the conversion pass, on help-file bytes held in memory.
#include <ipftext.h>

#include <new>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/heading.h"
#include "text/section.h"

namespace ipf {

namespace {

uint32_t conversion_pass(Context& cx, const Settings& o, uint32_t starthd, uint32_t endhd) {
    const Document& doc = cx.doc;
    RunState& run = cx.run;
    SectionDecoder decoder;
    auto write_heading = [&](std::vector<uint16_t>& whichsect, uint32_t h) {
        getheading(cx, whichsect, h);
        decoder.writesection(cx, whichsect);
    };
    const uint32_t no_of_heads = doc.hdr.no_of_heads;
    // Titles hold no byte below 0x20, so only a word can bring an LF.
    if (!doc.dict.words_hold_lf) cx.out.lines_hold_no_lf();
    std::vector<uint16_t> whichsect;

    // A heading written earlier by inline expansion is skipped whole.
    uint32_t nsct = starthd;
    for (; nsct < endhd && !cx.out.failed(); ++nsct)
        if (run.headdone[nsct] != 0) write_heading(whichsect, nsct);

    // Child continuation: the headings after the range that lie deeper than
    // the heading just before the stop point. With the stop point at heading
    // 0 there is no such heading, and nothing more is written.
    if (o.dochild == 1 && nsct < no_of_heads && nsct > 0) {
        const unsigned mumdepth = doc.getdepth(nsct - 1);
        while (doc.getdepth(nsct) > mumdepth && !cx.out.failed()) {
            if (run.headdone[nsct] != 0) write_heading(whichsect, nsct);
            if (++nsct == no_of_heads) break;
        }
    }

    if (o.pfunc == 2) {
        while (nsct < no_of_heads && run.headdone[nsct] == 0) ++nsct;
        return nsct < no_of_heads ? nsct : no_of_heads + 1;
    }

    // Orphan sections: those that no heading took, each ending as a heading's
    // text ends. A section written meanwhile by expansion is not repeated.
    if (o.pfunc == 0 && starthd == 0 && endhd == no_of_heads) {
        for (uint32_t s = 0; s < doc.hdr.no_of_sections && !cx.out.failed(); ++s) {
            if (run.sects[s] != 1) continue;
            whichsect.assign(1, static_cast<uint16_t>(s));
            decoder.writesection(cx, whichsect);
        }
    }
    return 0;
}

uint32_t run_settings(ByteView file, const Settings& o, TextOut& out) {
    Style style;
    style.pfunc = o.pfunc;
    style.setlen = o.setlen;
    style.headblank = o.headblank;
    style.xref = o.xref;
    style.margin.assign(o.mgin, ' ');

    const Document doc(file);
    RunState run(doc);
    const uint32_t no_of_heads = doc.hdr.no_of_heads;
    const uint32_t endhd = o.endhd < no_of_heads ? o.endhd : no_of_heads;
    const uint32_t starthd = o.starthd < endhd ? o.starthd : endhd;

    Context cx{style, doc, run, out};
    uint32_t next = 0;
    if (o.pfunc == 1) {
        // The listing covers every heading, whatever the range.
        std::vector<uint16_t> whichsect;
        for (uint32_t h = 0; h < no_of_heads && !out.failed(); ++h) getheading(cx, whichsect, h);
    } else {
        next = conversion_pass(cx, o, starthd, endhd);
    }
    out.flush();
    return next;
}

}  // namespace

Status check(const Settings& settings) noexcept {
    return settings.mgin > max_margin ? Status::margin_too_wide : Status::ok;
}

bool looks_like_help_file(const uint8_t* file, size_t size) noexcept {
    return size >= 3 && file[0] == 'H' && file[1] == 'S' && file[2] == 'P';
}

Result convert(const uint8_t* file, size_t size, const Settings& settings, Sink& sink) noexcept {
    if (Status s = check(settings); s != Status::ok) return {s, 0};
    try {
        TextOut out(sink);
        const uint32_t next = run_settings(ByteView(file, size), settings, out);
        if (out.failed()) return {Status::sink_failed, 0};
        return {Status::ok, next};
    } catch (const std::bad_alloc&) {
        return {Status::out_of_memory, 0};
    }
}

}  // namespace ipf
