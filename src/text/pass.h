// The conversion pass: which headings and orphan sections a run writes,
// and in which order, whatever it writes them as.
#pragma once

#include <cstdint>

#include <ipftext.hpp>

#include "helpfile/helpfile.h"

namespace ipf {

// The range of headings that the settings ask for, [first, end), cut to the
// headings there are.
struct HeadingRange {
    uint32_t first, end;
};
inline HeadingRange heading_range(const Settings& o, uint32_t heading_count) {
    const uint32_t end = o.end_heading < heading_count ? o.end_heading : heading_count;
    return {o.first_heading < end ? o.first_heading : end, end};
}

// The conversion pass: the headings of the range, child continuation, the
// orphan sections. Each top-level write, a heading (true) or an orphan
// section (false), goes to write(is_heading, number) as the run reaches
// it; write decides whether it is rendered now or planned for later. The
// tests of which headings and sections are still to be written read the
// run state, which write keeps as the sequential run would; settle() is
// called before the orphan sections are looked for, so that it can bring
// in the marks of writes that it left to others. Once stopped() is true
// (the output has failed) nothing more is written.
template <class Stopped, class Write, class Settle>
uint32_t conversion_pass(const Document& doc, RunState& run, const Settings& o, uint32_t first, uint32_t end,
                         Stopped&& stopped, Write&& write, Settle&& settle) {
    const uint32_t heading_count = doc.hdr.heading_count;

    // A heading written earlier by inline expansion is skipped whole.
    uint32_t h = first;
    for (; h < end && !stopped(); ++h)
        if (run.headings_left[h] != 0) write(true, h);

    // Child continuation: the headings after the range that lie deeper than
    // the heading just before the stop point. With the stop point at heading
    // 0 there is no such heading, and nothing more is written.
    if (o.child_continuation && h < heading_count && h > 0) {
        const unsigned parent_level = doc.level_of(h - 1);
        while (doc.level_of(h) > parent_level && !stopped()) {
            if (run.headings_left[h] != 0) write(true, h);
            if (++h == heading_count) break;
        }
    }

    if (o.mode == Mode::batch) {
        while (h < heading_count && run.headings_left[h] == 0) ++h;
        return h < heading_count ? h : heading_count + 1;
    }

    // Orphan sections: those that no heading took, each ending as a heading's
    // text ends. A section written meanwhile by expansion is not repeated.
    if (o.mode == Mode::convert && first == 0 && end == heading_count) {
        settle();
        for (uint32_t s = 0; s < doc.hdr.section_count && !stopped(); ++s)
            if (run.sections_left[s] == 1) write(false, s);
    }
    return 0;
}

}  // namespace ipf
