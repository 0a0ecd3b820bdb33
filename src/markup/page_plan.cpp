#include "markup/page_plan.h"

#include <vector>

#include "helpfile/picture.h"
#include "helpfile/section_reader.h"
#include "helpfile/tables.h"
#include "markup/book.h"
#include "markup/pictures.h"
#include "text/codepages.h"
#include "text/pass.h"

namespace ipf {

namespace {

// A footnote is a heading of level 0 without a title.
bool is_footnote(const HeadingEntry& e) { return e.level() == 0 && e.title_len == 0; }

// What rendering a section costs: its encoded text, and the bytes of the
// rows of its pictures, which cost as much as about as many bytes of text.
struct RenderCost : EscapeConsumer {
    const Book& book;
    uint64_t bytes = 0;
    uint64_t picture_bytes = 0;  // of bytes
    std::vector<uint16_t>* footnotes = nullptr;  // the headings linked to, in order: the footnotes among them
    PagePictures* pictures = nullptr;            // counts each showing
    void picture(uint8_t, uint32_t offset) {
        const uint64_t rows = ipf::picture_bytes(book.doc.file, uint64_t{book.pictures_at} + offset);
        bytes += rows;
        picture_bytes += rows;
        pictures->count(book, offset);
    }
    void linked_picture(uint8_t flags, uint32_t offset) { picture(flags, offset); }
    // A footnote is referred to by a link to it of either kind.
    void footnote_link(uint16_t heading) { footnotes->push_back(heading); }
    void link(const LinkEscape& l) {
        if (!l.automatic) footnotes->push_back(l.heading);
    }
};

// Adds what rendering a section costs to the write's text_bytes and
// picture_bytes.
void render_cost(const Book& book, uint32_t section, std::vector<uint16_t>& footnotes, PagePictures& pictures,
                 PageWrite& w) {
    const ByteView text = book.doc.record(section).text;
    RenderCost cost{{{}}, book, text.size(), 0, &footnotes, &pictures};
    read_section_text(text, 0, cost);
    w.text_bytes += cost.bytes;
    w.picture_bytes += cost.picture_bytes;
}

// Which headings and orphan sections a page holds, in order, as the text
// conversion would write them (links never followed in place), each told
// to took(heading, number): every heading for the listing. A heading taken
// is written, and its sections with it. Returns batch mode's next heading.
template <class Took>
uint32_t select_page(const Document& doc, const Settings& o, RunState& run, Took&& took) {
    const uint32_t heading_count = doc.hdr.heading_count;
    if (o.mode == Mode::listing) {
        for (uint32_t h = 0; h < heading_count; ++h) took(true, h);
        return 0;
    }
    Settings pass = o;
    pass.expand_links = false;
    const auto [first, end] = heading_range(o, heading_count);
    auto taken = [&](bool heading, uint32_t n) {
        if (heading) {
            run.headings_left[n] = 0;
            const HeadingEntry e = doc.decode_entry(n);
            mark_sections(doc, run, std::span(e.sections.data(), e.section_count));
        }
        took(heading, n);
    };
    return conversion_pass(doc, run, pass, first, end, [] { return false; }, taken, [] {});
}

}  // namespace

PagePlan::PagePlan(const Book& book, const Settings& o, SideOutput* picture_files, uint32_t most_picture_files)
    : on_page(book.doc.hdr.heading_count, 0),
      referenced_from(book.doc.hdr.heading_count, 0),
      pictures(picture_files, most_picture_files) {
    const Document& doc = book.doc;
    RunState run(doc);
    // Which headings and sections the page holds, in order, as the text
    // conversion would write them; links are never followed in place.
    std::vector<uint16_t> footnotes;
    bool orphan_seen = false;
    auto take = [&](bool heading, uint32_t n) {
        if (o.mode == Mode::listing) {
            on_page[n] = 1;
            writes.push_back({n, true, false, 0});
            return;
        }
        PageWrite w{n, heading, !heading && !orphan_seen, 0};
        if (heading) {
            on_page[n] = 1;
            const HeadingEntry e = doc.decode_entry(n);
            const std::span list(e.sections.data(), e.section_count);
            for (const uint16_t s : list)
                if (s < doc.hdr.section_count) render_cost(book, s, footnotes, pictures, w);
        } else {
            render_cost(book, n, footnotes, pictures, w);
        }
        if (heading)
            for (const uint16_t f : footnotes)
                if (f < referenced_from.size() && referenced_from[f] == 0 && f != n) referenced_from[f] = n + 1;
        footnotes.clear();
        writes.push_back(w);
        if (!heading) orphan_seen = true;
    };
    next = select_page(doc, o, run, take);

    // The contents tree: each heading under the nearest one before it of a
    // lower level that the contents show; the orphan sections' heading is
    // of level 1. The listing shows every heading as it is.
    std::vector<unsigned> levels;
    for (PageWrite& w : writes) {
        if (!w.heading && !w.first_orphan) continue;
        if (w.heading && o.mode != Mode::listing) {
            const HeadingEntry e = doc.decode_entry(w.number);
            w.footnote = is_footnote(e);
            w.in_contents = !w.footnote && !e.hidden();
            if (w.footnote) on_page[w.number] = 2;
        }
        const unsigned level = w.heading ? doc.level_of(w.number) : 1;
        while (!levels.empty() && levels.back() >= level) levels.pop_back();
        w.depth = static_cast<unsigned>(levels.size()) + 1;
        if (w.in_contents) levels.push_back(level);
    }
    if (o.mode != Mode::listing) index = read_index(doc.file);

    // The work is the page's: its text and the rows of its pictures, which
    // can be many times the file's bytes.
    uint64_t work = 0;
    for (const PageWrite& w : writes) work += w.text_bytes;
    work_bytes = work < doc.file.size() ? doc.file.size() : static_cast<size_t>(work);
}

std::vector<uint8_t> headings_on_page(const Document& doc, const Settings& settings) {
    RunState run(doc);
    std::vector<uint8_t> on_page(doc.hdr.heading_count, 0);
    select_page(doc, settings, run, [&](bool heading, uint32_t n) {
        if (heading) on_page[n] = 1;
    });
    return on_page;
}

const CodePage& page_code_page(const Settings& settings) {
    return *find_code_page(settings.code_page != 0 ? settings.code_page : 850);
}

std::string_view page_title(const Book& book, const PagePlan& plan, HeadingEntry& first_entry) {
    const std::string_view title = book_title(book.doc.file);
    if (!title.empty() || plan.writes.empty() || !plan.writes.front().heading) return title;
    first_entry = book.doc.decode_entry(plan.writes.front().number);
    return first_entry.title_text();
}

}  // namespace ipf
