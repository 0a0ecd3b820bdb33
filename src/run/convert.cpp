// Listing mode and the conversion pass, on help-file bytes held in memory.
#include "run/convert.h"

#include <new>
#include <optional>
#include <vector>

#include "helpfile/helpfile.h"
#include "text/codepages.h"
#include "text/heading.h"
#include "text/recode.h"
#include "text/section.h"

namespace ipf {

namespace {

// The conversion pass: the headings of the range, child continuation, the
// orphan sections. Each top-level write, a heading (true) or an orphan
// section (false), goes to write(is_heading, number) as the run reaches
// it; write decides whether it is rendered now or planned for later. The
// tests of which headings and sections are still to be written read the
// run state, which write keeps as the sequential run would; settle() is
// called before the orphan sections are looked for, so that it can bring
// in the marks of writes that it left to others.
template <class Write, class Settle>
uint32_t conversion_pass(Context& cx, const Settings& o, uint32_t starthd, uint32_t endhd, Write&& write,
                         Settle&& settle) {
    const Document& doc = cx.doc;
    RunState& run = cx.run;
    const uint32_t no_of_heads = doc.hdr.no_of_heads;

    // A heading written earlier by inline expansion is skipped whole.
    uint32_t nsct = starthd;
    for (; nsct < endhd && !cx.out.failed(); ++nsct)
        if (run.headdone[nsct] != 0) write(true, nsct);

    // Child continuation: the headings after the range that lie deeper than
    // the heading just before the stop point. With the stop point at heading
    // 0 there is no such heading, and nothing more is written.
    if (o.dochild == 1 && nsct < no_of_heads && nsct > 0) {
        const unsigned mumdepth = doc.getdepth(nsct - 1);
        while (doc.getdepth(nsct) > mumdepth && !cx.out.failed()) {
            if (run.headdone[nsct] != 0) write(true, nsct);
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
        settle();
        for (uint32_t s = 0; s < doc.hdr.no_of_sections && !cx.out.failed(); ++s)
            if (run.sects[s] == 1) write(false, s);
    }
    return 0;
}

#if !defined(IPFTEXT_NO_THREADS)
// The encoded text of a list of sections: what rendering it costs.
uint64_t text_size(const Document& doc, const std::vector<uint16_t>& list) {
    uint64_t n = 0;
    for (uint16_t s : list)
        if (s < doc.hdr.no_of_sections) n += doc.record(s).text.size();
    return n;
}

// Below this much help file, one thread is faster than starting more.
constexpr size_t parallel_from = size_t{256} << 10;
constexpr uint64_t default_chunk = uint64_t{128} << 10;
// Eight threads render text faster than a file system takes it; more only
// contend with the writing for memory and make the run slower.
constexpr unsigned most_threads = 8;
#endif

// recoder, when set, is the rewriting (UTF-8, LF line ends) between out and
// the sink.
uint32_t run_settings(ByteView file, const Settings& o, const Tuning& tuning, const RenderHooks& hooks, TextOut& out,
                      Recoder* recoder, RenderEnd& ended) {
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
    // Titles hold no byte below 0x20, so only a word can bring an LF.
    if (!doc.dict.words_hold_lf) out.lines_hold_no_lf();

    Context cx{style, doc, run, out};
    std::vector<uint16_t> whichsect;
    SectionDecoder decoder;
    if (o.pfunc == 1) {
        // The listing covers every heading, whatever the range.
        for (uint32_t h = 0; h < no_of_heads && !out.failed(); ++h) getheading(cx, whichsect, h);
        out.flush();
        return 0;
    }

#if !defined(IPFTEXT_NO_THREADS)
    // Left to choose, a run renders a small file on one thread, and gives a
    // larger one only as many threads as it has work for: starting more
    // costs more than they save.
    const size_t worth = file.size() / parallel_from + 1;
    const unsigned processors = machine_threads();
    const unsigned machine = processors < most_threads ? processors : most_threads;
    const unsigned asked = tuning.threads < max_threads ? tuning.threads : max_threads;
    const unsigned threads = asked > 0                     ? asked
                             : file.size() < parallel_from ? 1
                             : worth < machine             ? static_cast<unsigned>(worth)
                                                           : machine;
    if (threads > 1) {
        // The plan: the same pass, with every write only decided, not
        // rendered; the workers render what is planned meanwhile.
        // Without links to follow, every write is known from the range
        // alone, and the workers mark the sections as they render them.
        const bool follow = o.xref == 1;
        // Chunks small enough that a smaller file still gives every thread
        // several.
        const uint64_t share = file.size() / (8 * uint64_t{threads});
        const uint64_t chunk = tuning.chunk_bytes > 0 ? tuning.chunk_bytes
                               : share < default_chunk ? share
                                                       : default_chunk;
        ParallelRender render(doc, style, out, threads, chunk, hooks);
        // No thread at all: the run renders on this one, below.
        if (render.started() > 0) {
            // Text to rewrite is rewritten by the workers, chunk by chunk.
            if (recoder) {
                render.rewrite_chunks(recoder->page(), recoder->lf());
                recoder->take_rewritten();
            }
            const uint32_t next = conversion_pass(
                cx, o, starthd, endhd,
                [&](bool heading, uint32_t n) {
                    if (heading)
                        take_entry(cx, whichsect, n);
                    else
                        whichsect.assign(1, static_cast<uint16_t>(n));
                    Planning& planning = render.begin(n, !heading);
                    if (follow)
                        decoder.plan(cx, whichsect, planning);
                    else
                        planning.text_bytes += text_size(doc, whichsect);
                    render.end();
                },
                [&] {
                    if (!follow) render.gather_marks(run);
                });
            ended = render.finish();
            out.flush();
            return next;
        }
    }
#else
    (void)tuning;
    (void)hooks;
    (void)recoder;
    (void)ended;
#endif

    const uint32_t next = conversion_pass(cx, o, starthd, endhd, [&](bool heading, uint32_t n) {
        if (heading)
            getheading(cx, whichsect, n);
        else
            whichsect.assign(1, static_cast<uint16_t>(n));
        decoder.writesection(cx, whichsect);
    }, [] {});
    out.flush();
    return next;
}

}  // namespace

Status check(const Settings& settings) noexcept {
    if (settings.mgin > max_margin) return Status::margin_too_wide;
    if (settings.codepage != 0 && !code_page_known(settings.codepage)) return Status::unknown_code_page;
    return Status::ok;
}

bool code_page_known(uint32_t codepage) noexcept { return find_code_page(codepage) != nullptr; }

Status recode(const char* text, size_t size, uint32_t codepage, bool lf_line_ends, Sink& sink) noexcept {
    const CodePage* page = find_code_page(codepage);
    if (codepage != 0 && !page) return Status::unknown_code_page;
    try {
        Recoder recoder(sink, page, lf_line_ends);
        return recoder.write(text, size) && recoder.finish() ? Status::ok : Status::sink_failed;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
}

bool looks_like_help_file(const uint8_t* file, size_t size) noexcept {
    return size >= 3 && file[0] == 'H' && file[1] == 'S' && file[2] == 'P';
}

bool tables_inside_file(const uint8_t* file, size_t size) noexcept {
    try {
        const Document doc(ByteView(file, size));
        const Header& h = doc.hdr;
        auto inside = [&](uint64_t at, uint64_t len) { return at + len <= size; };
        if (!inside(h.start_of_heads, h.length_of_heads) || !inside(h.start_of_words, h.length_of_words) ||
            !inside(h.section_index, 4 * uint64_t{h.no_of_sections}))
            return false;
        for (uint32_t s = 0; s < h.no_of_sections; ++s) {
            const SectionRecord rec = doc.record(s);
            if (!inside(doc.file.u32(uint64_t{h.section_index} + 4 * uint64_t{s}), 8) ||
                rec.text.size() < rec.lenortable || !inside(rec.words_at, 2 * uint64_t{rec.sectwdno}))
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Result convert_with_hooks(const uint8_t* file, size_t size, const Settings& settings, Sink& sink,
                          const Tuning& tuning, const RenderHooks& hooks) noexcept {
    if (Status s = check(settings); s != Status::ok) return {s, 0};
    try {
        constexpr uint64_t default_write = uint64_t{1} << 20, most_write = uint64_t{64} << 20;
        const uint64_t gather = tuning.write_bytes == 0       ? default_write
                                : tuning.write_bytes < most_write ? tuning.write_bytes
                                                                  : most_write;
        // Text in UTF-8, or with LF line ends, is rewritten on its way out.
        std::optional<Recoder> recoder;
        if (settings.codepage != 0 || settings.lf_line_ends)
            recoder.emplace(sink, find_code_page(settings.codepage), settings.lf_line_ends);
        TextOut out(recoder ? static_cast<Sink&>(*recoder) : sink, static_cast<size_t>(gather));
        RenderEnd ended = RenderEnd::done;
        const uint32_t next =
            run_settings(ByteView(file, size), settings, tuning, hooks, out, recoder ? &*recoder : nullptr, ended);
        if (ended == RenderEnd::out_of_memory) return {Status::out_of_memory, 0};
        if (ended == RenderEnd::failed) return {Status::failed, 0};
        if (out.failed() || (recoder && !recoder->finish())) return {Status::sink_failed, 0};
        return {Status::ok, next};
    } catch (const std::bad_alloc&) {
        return {Status::out_of_memory, 0};
    } catch (...) {
        return {Status::failed, 0};
    }
}

Result convert(const uint8_t* file, size_t size, const Settings& settings, Sink& sink, const Tuning& tuning) noexcept {
    return convert_with_hooks(file, size, settings, sink, tuning, RenderHooks{});
}

}  // namespace ipf
