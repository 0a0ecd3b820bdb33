// Listing mode and the conversion pass, on help-file bytes held in memory.
#include "run/convert.h"

#include <new>
#include <optional>
#include <vector>

#include "helpfile/helpfile.h"
#include "markup/page.h"
#include "text/pass.h"
#include "text/codepages.h"
#include "text/heading.h"
#include "text/recode.h"
#include "text/words_read.h"
#include "text/section.h"

namespace ipf {

namespace {

// What a text run's writing shares: its style, what it has written, and
// where it writes.
struct TextRun {
    TextRun(const Document& doc, const Settings& o, TextOut& out) : run(doc), cx{style, doc, run, out} {
        style.listing = o.mode == Mode::listing;
        style.width = o.width;
        style.blank_lines = o.blank_lines;
        style.expand_links = o.expand_links;
        style.margin.assign(o.margin, ' ');
    }
    Style style;
    RunState run;
    Context cx;
    std::vector<uint16_t> sections;  // of the write at hand
    SectionDecoder decoder;
};

// The listing: a line for every heading, whatever the range.
void write_listing(TextRun& t) {
    const uint32_t heading_count = t.cx.doc.hdr.heading_count;
    for (uint32_t h = 0; h < heading_count && !t.cx.out.failed(); ++h) write_heading(t.cx, t.sections, h);
    t.cx.out.flush();
}

// The text on the calling thread, as it is planned: what the text is.
// Returns batch mode's next heading.
uint32_t write_text(TextRun& t, const Settings& o) {
    const Document& doc = t.cx.doc;
    const auto [first, end] = heading_range(o, doc.hdr.heading_count);
    const uint32_t next = conversion_pass(
        doc, t.run, o, first, end, [&] { return t.cx.out.failed(); },
        [&](bool heading, uint32_t n) {
            if (heading)
                write_heading(t.cx, t.sections, n);
            else
                t.sections.assign(1, static_cast<uint16_t>(n));
            t.decoder.write(t.cx, t.sections);
        },
        [] {});
    t.cx.out.flush();
    return next;
}

#if !defined(IPFTEXT_NO_THREADS)
// The encoded text of a list of sections: what rendering it costs.
uint64_t text_size(const Document& doc, const std::vector<uint16_t>& list) {
    uint64_t n = 0;
    for (uint16_t s : list)
        if (s < doc.hdr.section_count) n += doc.record(s).text.size();
    return n;
}

// The same text, rendered on worker threads while this one plans: the
// same pass, with every write only decided, not rendered. Without links to
// follow, every write is known from the range alone, and the workers mark
// the sections as they render them. Empty when the file is too small for
// threads, or the system gave none: write_text writes it then.
std::optional<uint32_t> write_text_in_parallel(TextRun& t, const Settings& o, const Tuning& tuning,
                                               const RenderHooks& hooks, Recoder* recoder, RenderEnd& ended) {
    const Document& doc = t.cx.doc;
    const unsigned threads = render_threads(doc.file.size(), tuning);
    if (threads <= 1) return std::nullopt;
    const uint64_t chunk = bounded_chunk_bytes(doc, t.style, threads, chunk_bytes(doc.file.size(), threads, tuning));
    if (chunk == 0) return std::nullopt;
    ParallelRender render(doc, t.style, t.cx.out, threads, chunk, hooks);
    if (render.started() == 0) return std::nullopt;
    // Text to rewrite is rewritten by the workers, chunk by chunk.
    if (recoder) {
        render.rewrite_chunks(recoder->page(), recoder->lf());
        recoder->take_rewritten();
    }
    const bool follow = o.expand_links;
    const auto [first, end] = heading_range(o, doc.hdr.heading_count);
    const uint32_t next = conversion_pass(
        doc, t.run, o, first, end, [&] { return t.cx.out.failed(); },
        [&](bool heading, uint32_t n) {
            if (heading)
                take_entry(t.cx, t.sections, n);
            else
                t.sections.assign(1, static_cast<uint16_t>(n));
            Planning& planning = render.begin(n, !heading);
            if (follow)
                t.decoder.plan(t.cx, t.sections, planning);
            else
                planning.text_bytes += text_size(doc, t.sections);
            render.end();
        },
        [&] {
            if (!follow) render.gather_marks(t.run);
        });
    ended = render.finish();
    t.cx.out.flush();
    return next;
}
#endif

// The listing or the text of these settings. recoder, when set, is the
// rewriting (UTF-8, LF line ends) between out and the sink. Returns batch
// mode's next heading.
uint32_t run_settings(const Document& doc, const Settings& o, const Tuning& tuning, const RenderHooks& hooks,
                      TextOut& out, Recoder* recoder, RenderEnd& ended) {
    TextRun t(doc, o, out);
    // Titles hold no byte below 0x20, so only a word can bring an LF.
    if (!doc.dict.words_hold_lf) out.lines_hold_no_lf();
    if (o.mode == Mode::listing) {
        write_listing(t);
        return 0;
    }
#if !defined(IPFTEXT_NO_THREADS)
    if (const std::optional<uint32_t> next = write_text_in_parallel(t, o, tuning, hooks, recoder, ended)) return *next;
#else
    (void)tuning;
    (void)hooks;
    (void)recoder;
    (void)ended;
#endif
    return write_text(t, o);
}

}  // namespace

Status check(const Settings& settings) noexcept {
    if (settings.margin > max_margin) return Status::margin_too_wide;
    if (settings.code_page != 0 && settings.code_page != code_page_of_file && settings.code_page != code_page_of_header &&
        !code_page_known(settings.code_page))
        return Status::unknown_code_page;
    if (settings.format != Format::text && settings.format != Format::html && settings.format != Format::markdown &&
        settings.format != Format::epub)
        return Status::unknown_format;
    return Status::ok;
}

bool code_page_known(uint32_t codepage) noexcept { return find_code_page(codepage) != nullptr; }

uint32_t header_code_page(const uint8_t* file, size_t size) noexcept {
    const uint32_t stated = stated_code_page(ByteView(file, size));
    return code_page_known(stated) ? stated : 850;
}

uint32_t file_code_page(const uint8_t* file, size_t size) noexcept {
    try {
        return code_page_of_words(Document(ByteView(file, size)));
    } catch (...) {
        return header_code_page(file, size);  // a dictionary too large to hold
    }
}

Status recode(const std::string_view* pieces, size_t count, uint32_t codepage, bool lf_line_ends,
              Sink& sink) noexcept {
    // Past the next check, page is null only for codepage 0.
    const CodePage* page = find_code_page(codepage);
    if (codepage != 0 && !page) return Status::unknown_code_page;
    try {
        // One Recoder takes all the pieces in order, so they are treated as one continuous text
        // and finish is called once, after the last.
        Recoder recoder(sink, page, lf_line_ends);
        for (size_t i = 0; i < count; ++i)
            if (!recoder.write(pieces[i].data(), pieces[i].size())) return Status::sink_failed;
        return recoder.finish() ? Status::ok : Status::sink_failed;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
}

Status recode(const char* text, size_t size, uint32_t codepage, bool lf_line_ends, Sink& sink) noexcept {
    const std::string_view whole(text, size);
    return recode(&whole, 1, codepage, lf_line_ends, sink);
}

// The size is tested first, so a file shorter than three bytes is never read.
bool looks_like_help_file(const uint8_t* file, size_t size) noexcept {
    return size >= 3 && file[0] == 'H' && file[1] == 'S' && file[2] == 'P';
}

bool tables_inside_file(const uint8_t* file, size_t size) noexcept {
    // The header and the section records tell: the dictionary is not built.
    const ByteView bytes(file, size);
    const Header h = read_header(bytes);
    // The sum is made in 64 bits so that 32-bit values cannot wrap: 0xFFFFFFF0 + 0x20 gives
    // 0x100000010 and is refused, where 32 bits would give 0x10. A table that ends exactly at the
    // end of the file is inside.
    auto inside = [&](uint64_t at, uint64_t len) { return at + len <= size; };
    // The offsets table takes four bytes a section, so 3 sections need 12. It has to pass here
    // before the loop reads its entries.
    if (!inside(h.headings_at, h.headings_length) || !inside(h.dictionary_at, h.dictionary_length) ||
        !inside(h.section_offsets_at, 4 * uint64_t{h.section_count}))
        return false;
    for (uint32_t s = 0; s < h.section_count; ++s) {
        const SectionRecord rec = read_record(bytes, h, s);
        // For each section, the eight bytes at its offset must be in the file, its text must be as
        // long as the record states, and its word table, at two bytes a word, must fit: 5 words
        // need 10 bytes.
        if (!inside(bytes.u32(uint64_t{h.section_offsets_at} + 4 * uint64_t{s}), 8) ||
            rec.text.size() < rec.stated_length || !inside(rec.words_at, 2 * uint64_t{rec.word_count}))
            return false;
    }
    return true;
}

RecoveredSections recovered_sections(const uint8_t* file, size_t size) noexcept {
    RecoveredSections r;
    try {
        const Document doc(ByteView(file, size), true);
        r.stated = doc.hdr.section_count;
        r.found = static_cast<uint32_t>(doc.found_records().offsets.size());
        for (uint32_t s = 0; s < doc.hdr.section_count; ++s) {
            const SectionRecord rec = doc.record(s);
            if (rec.words_at != 0 && rec.text.size() == rec.stated_length &&
                rec.words_at + 2 * uint64_t{rec.word_count} <= size)
                ++r.held;
        }
    } catch (...) {
        return {};  // a dictionary too large to hold: nothing to say
    }
    return r;
}

Result convert_document(const Document& doc, const Settings& asked, Sink& sink, const Tuning& tuning,
                        const RenderHooks& hooks, const OtherBooks* other_books, SideOutput* side_output,
                        std::vector<SearchEntry>* search) noexcept {
    if (Status s = check(asked); s != Status::ok) return {s, 0};
    Settings settings = asked;
    try {
        if (settings.code_page == code_page_of_header) settings.code_page = header_code_page(doc);
        if (settings.code_page == code_page_of_file) settings.code_page = code_page_of_words(doc);
        constexpr uint64_t default_write = uint64_t{256} << 10, most_write = uint64_t{64} << 20;
        const uint64_t gather = tuning.write_bytes == 0       ? default_write
                                : tuning.write_bytes < most_write ? tuning.write_bytes
                                                                  : most_write;
        if (settings.format != Format::text) {
            Result r = write_page(doc, settings, sink, tuning, hooks, static_cast<size_t>(gather), other_books,
                                  side_output, search);
            r.code_page = settings.code_page;
            return r;
        }
        // Text in UTF-8, or with LF line ends, is rewritten on its way out.
        std::optional<Recoder> recoder;
        if (settings.code_page != 0 || settings.lf_line_ends)
            recoder.emplace(sink, find_code_page(settings.code_page), settings.lf_line_ends);
        TextOut out(recoder ? static_cast<Sink&>(*recoder) : sink, static_cast<size_t>(gather));
        RenderEnd ended = RenderEnd::done;
        const uint32_t next =
            run_settings(doc, settings, tuning, hooks, out, recoder ? &*recoder : nullptr, ended);
        if (ended == RenderEnd::out_of_memory) return {Status::out_of_memory, 0};
        if (ended == RenderEnd::failed) return {Status::failed, 0};
        if (out.failed() || (recoder && !recoder->finish())) return {Status::sink_failed, 0};
        Result r{Status::ok, next};
        r.code_page = settings.code_page;
        return r;
    } catch (const std::bad_alloc&) {
        return {Status::out_of_memory, 0};
    } catch (...) {
        return {Status::failed, 0};
    }
}

Result convert_with_hooks(const uint8_t* file, size_t size, const Settings& settings, Sink& sink,
                          const Tuning& tuning, const RenderHooks& hooks, const OtherBooks* other_books,
                          SideOutput* side_output, std::vector<SearchEntry>* search) noexcept {
    if (Status s = check(settings); s != Status::ok) return {s, 0};
    try {
        const Document doc(ByteView(file, size), settings.recover);
        return convert_document(doc, settings, sink, tuning, hooks, other_books, side_output, search);
    } catch (const std::bad_alloc&) {
        return {Status::out_of_memory, 0};
    } catch (...) {
        return {Status::failed, 0};
    }
}

Result convert(const uint8_t* file, size_t size, const Settings& settings, Sink& sink, const Tuning& tuning,
               const OtherBooks* other_books, SideOutput* side_output) noexcept {
    return convert_with_hooks(file, size, settings, sink, tuning, RenderHooks{}, other_books, side_output);
}

}  // namespace ipf
