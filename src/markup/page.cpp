#include "markup/page.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helpfile/tables.h"
#include "markup/book.h"
#include "markup/epub.h"
#include "markup/html.h"
#include "markup/markdown.h"
#include "markup/page_plan.h"
#include "markup/pictures.h"
#include "text/codepages.h"

namespace ipf {

namespace {

// Gives text to the sink; false once it has refused some.
class Delivery {
public:
    explicit Delivery(Sink& sink) : sink_(sink) {}
    bool give(MarkupBuffer& text) {
        if (!failed_ && !text.empty()) {
            try {
                failed_ = !sink_.write(text.data(), text.size());
            } catch (...) {
                failed_ = true;
            }
        }
        text.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    Sink& sink_;
    bool failed_ = false;
};

#ifndef IPFTEXT_NO_THREADS
// A job of the pool: consecutive writes, and the text they render to.
struct PageJob {
    const PageWrite* from;
    const PageWrite* to;
    MarkupBuffer text;
};
#endif

// What writing a page shares among its parts.
struct PageParts {
    const Book& book;
    const Settings& settings;
    const MarkupTables& tables;
    const PagePlan& plan;
    PictureWorkspace& workspace;  // the calling thread's
    Delivery& delivery;
    MarkupBuffer& out;  // what the calling thread writes, not yet delivered
    size_t gather;
};

// The page's head, with its title, and its contents; false once the sink
// has refused text.
template <class Page>
bool write_head(const PageParts& p, std::string_view title) {
    const Document& doc = p.book.doc;
    Page head(p.book, p.tables, p.plan.on_page, p.out, true);
    head.use_pictures(p.plan.pictures, p.workspace);
    head.begin_page(title);
    for (const PageWrite& w : p.plan.writes) {
        if (w.heading && w.in_contents) {
            const HeadingEntry e = doc.decode_entry(w.number);
            head.contents_entry(heading_id(w.number), w.depth, e.title_text());
        } else if (w.first_orphan) {
            head.contents_entry(orphans_id, 1, orphans_title, false);
        }
        if (p.out.size() >= p.gather && !p.delivery.give(p.out)) return false;
    }
    if (!p.plan.index.empty()) head.contents_entry(index_id, 1, index_title, false);
    head.end_contents(book_title(doc.file));
    head.shared_pictures();
    return true;
}

// The body, from the calling thread alone, handed over whenever the text
// has grown past the gathering size: what the page is.
template <class Page>
void write_body(const PageParts& p, Page& writer) {
    const std::vector<PageWrite>& writes = p.plan.writes;
    SectionWordNumbers words;
    for (size_t k = 0; k < writes.size() && !p.delivery.failed(); ++k) {
        render_writes(p.book, p.settings, &writes[k], &writes[k] + 1, words, writer);
        if (p.out.size() >= p.gather) p.delivery.give(p.out);
    }
}

#ifndef IPFTEXT_NO_THREADS
// The body rendered on these threads in chunks of consecutive writes,
// handed over in order: the same bytes as write_body's. Empty when no
// thread could be started, for the calling thread to write it alone.
template <class Page>
std::optional<Status> write_body_in_parallel(const PageParts& p, unsigned threads, const Tuning& tuning,
                                             const RenderHooks& hooks, std::vector<PictureWorkspace>& workspaces) {
    if (!p.delivery.give(p.out)) return Status::sink_failed;
    const PageWrite* all = p.plan.writes.data();
    const size_t count = p.plan.writes.size();
    const uint64_t chunk = chunk_bytes(p.plan.work_bytes, threads, tuning);
    std::vector<PageJob> jobs;
    for (size_t k = 0; k < count;) {
        size_t e = k;
        uint64_t bytes = 0;
        constexpr size_t most_writes = 1024;
        while (e < count && e - k < most_writes && (e == k || bytes < chunk)) bytes += all[e++].text_bytes;
        jobs.push_back({all + k, all + e, {}});
        k = e;
    }
    // Buffers of jobs that are written, to be filled again: fresh memory
    // for every job costs a page fault every few kilobytes.
    std::mutex spare_lock;
    std::vector<MarkupBuffer> spare;
    OrderedPool<PageJob>::Work work;
    work.run = [&](PageJob& job, unsigned worker) {
        // Written here, not in the job, whose neighbours share its cache
        // line with other threads.
        MarkupBuffer text;
        {
            std::lock_guard lock(spare_lock);
            if (!spare.empty()) {
                text = std::move(spare.back());
                spare.pop_back();
            }
        }
        Page writer(p.book, p.tables, p.plan.on_page, text, false);
        writer.use_footnote_references(p.plan.referenced_from);
        writer.use_pictures(p.plan.pictures, workspaces[worker]);
        SectionWordNumbers words;
        render_writes(p.book, p.settings, job.from, job.to, words, writer);
        job.text = std::move(text);
    };
    work.write = [&](PageJob& job) {
        const bool ok = p.delivery.give(job.text);
        std::lock_guard lock(spare_lock);
        spare.push_back(std::move(job.text));
        return ok;
    };
    const std::optional<PoolEnd> ended =
        run_in_order(threads, size_t{threads} * 4 + 2, jobs, std::move(work), hooks.start_thread);
    if (!ended) return std::nullopt;
    if (*ended == PoolEnd::out_of_memory) return Status::out_of_memory;
    if (*ended == PoolEnd::failed) return Status::failed;
    if (p.delivery.failed()) return Status::sink_failed;
    return Status::ok;
}
#endif

// The page in the format that Page writes: planned, its pictures read, its
// head, its body (on several threads when it is large), its index.
template <class Page>
Result write_page_as(const Document& doc, const Settings& o, Sink& sink, const Tuning& tuning,
                     const RenderHooks& hooks, size_t gather, const OtherBooks* other_books, SideOutput* side_output,
                     std::vector<SearchEntry>* search) {
    const CodePage& code_page = page_code_page(o);
    const Book book(doc, other_books, code_page);
    const MarkupTables tables(Page::text_escaping, Page::code_escaping, code_page, doc.dict);
    PagePlan plan(book, o, o.pictures == Pictures::files ? side_output : nullptr);
#ifndef IPFTEXT_NO_THREADS
    const unsigned threads = render_threads(plan.work_bytes, tuning);
#else
    const unsigned threads = 1;
    (void)tuning;
#endif
    std::vector<PictureWorkspace> workspaces(threads);

    // The pictures read before the page: those shown more than once,
    // written once, or with files all of them.
    PictureWorkspace workspace;
    if (const Status s = prepare_pictures(book, plan.pictures, workspace, workspaces, hooks); s != Status::ok)
        return {s, 0};

    MarkupBuffer out;
    out.reserve(gather + (size_t{64} << 10));
    Delivery delivery(sink);
    const PageParts parts{book, o, tables, plan, workspace, delivery, out, gather};
    HeadingEntry first_entry;
    const std::string_view title = page_title(book, plan, first_entry);
    if (!write_head<Page>(parts, title)) return {Status::sink_failed, 0};

    bool rendered = false;
#ifndef IPFTEXT_NO_THREADS
    if (threads > 1 && plan.writes.size() > 1) {
        const std::optional<Status> s = write_body_in_parallel<Page>(parts, threads, tuning, hooks, workspaces);
        if (s && *s != Status::ok) return {*s, 0};
        rendered = s.has_value();
    }
#endif
    Page writer(book, tables, plan.on_page, out, false);
    writer.use_footnote_references(plan.referenced_from);
    writer.use_pictures(plan.pictures, workspace);
    if (!rendered) write_body(parts, writer);
    if (!plan.index.empty()) writer.index(plan.index);
    writer.end_page();
    if (!delivery.give(out)) return {Status::sink_failed, 0};
    if (search) {
        // The search reads the same writes, in the page's characters as
        // they are.
        const MarkupTables plain(Characters::Escaping::none, Characters::Escaping::none, code_page, doc.dict);
        SearchReader reader(book, plain, *search);
        SectionWordNumbers words;
        render_writes(book, o, plan.writes.data(), plan.writes.data() + plan.writes.size(), words, reader);
        reader.finish();
    }
    return {Status::ok, plan.next, utf8_text(code_page, title), std::string(book.language)};
}

}  // namespace

Result write_page(const Document& doc, const Settings& o, Sink& sink, const Tuning& tuning, const RenderHooks& hooks,
                  size_t gather, const OtherBooks* other_books, SideOutput* side_output,
                  std::vector<SearchEntry>* search) {
    switch (o.format) {
        case Format::html:
            return write_page_as<HtmlPage>(doc, o, sink, tuning, hooks, gather, other_books, side_output, search);
        case Format::markdown:
            return write_page_as<MarkdownPage>(doc, o, sink, tuning, hooks, gather, other_books, side_output,
                                                 search);
        case Format::epub:
            return write_ebook(doc, o, sink, tuning, hooks, side_output);
        case Format::text:
            break;
    }
    return {Status::unknown_format, 0};
}

}  // namespace ipf
