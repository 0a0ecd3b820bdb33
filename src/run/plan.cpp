#include "run/plan.h"

#include <new>

#include "text/heading.h"
#include "text/section.h"

#ifndef IPFTEXT_NO_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace ipf {

namespace {

// Gathers a chunk's text in memory.
class ChunkSink : public Sink {
public:
    std::string bytes;
    bool write(const char* data, size_t len) override {
        bytes.append(data, len);
        return true;
    }
};

// What one thread needs to render units: its own decoder, its own line
// buffers and a run state of its own, which the rendering marks but no one
// reads (the plan has settled every question the run state answers).
struct Renderer {
    const Document& doc;
    const Style& style;
    const Plan& plan;
    RunState scratch;
    SectionDecoder decoder;
    std::vector<uint16_t> whichsect;

    Renderer(const Document& d, const Style& s, const Plan& p) : doc(d), style(s), plan(p), scratch(d) {}

    void render(size_t first, size_t last, TextOut& out) {
        Context cx{style, doc, scratch, out};
        for (size_t k = first; k < last; ++k) {
            const Unit& u = plan.units[k];
            if (u.orphan) {
                whichsect.assign(1, static_cast<uint16_t>(u.id));
            } else {
                getheading(cx, whichsect, u.id);
            }
            Expansions ex;
            ex.replay = plan.decisions.data() + u.decisions;
            decoder.replay(cx, whichsect, ex);
        }
        out.flush();
    }
};

// Chunks: runs of units of about chunk_bytes of encoded text each.
std::vector<size_t> chunk_starts(const Plan& plan, uint64_t chunk_bytes) {
    std::vector<size_t> starts{0};
    uint64_t run = 0;
    for (size_t k = 0; k < plan.units.size(); ++k) {
        if (run >= chunk_bytes && k > starts.back()) {
            starts.push_back(k);
            run = 0;
        }
        run += plan.units[k].text_bytes + 64;  // a heading line counts too
    }
    starts.push_back(plan.units.size());
    return starts;
}

}  // namespace

unsigned machine_threads() {
#if defined(IPFTEXT_NO_THREADS)
    return 1;
#else
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
#endif
}

bool render_plan(const Document& doc, const Style& style, const Plan& plan, TextOut& out, unsigned threads,
                 uint64_t chunk_bytes) {
    const std::vector<size_t> starts = chunk_starts(plan, chunk_bytes > 0 ? chunk_bytes : 1);
    const size_t chunks = starts.size() - 1;
#if defined(IPFTEXT_NO_THREADS)
    (void)threads;
    try {
        Renderer r(doc, style, plan);
        for (size_t c = 0; c < chunks && !out.failed(); ++c) r.render(starts[c], starts[c + 1], out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
#else
    struct Slot {
        std::string bytes;
        bool done = false;
    };
    std::vector<Slot> slots(chunks);
    std::mutex m;
    std::condition_variable work, done;
    size_t next_to_take = 0, next_to_write = 0;
    bool stop = false, out_of_memory = false;
    // Chunks rendered ahead of the writing, at most: enough to keep every
    // thread busy, few enough to bound the memory the texts take.
    const size_t window = 2 * static_cast<size_t>(threads) + 2;

    auto worker = [&] {
        try {
            Renderer r(doc, style, plan);
            for (;;) {
                size_t c;
                {
                    std::unique_lock lock(m);
                    work.wait(lock, [&] { return stop || next_to_take >= chunks || next_to_take < next_to_write + window; });
                    if (stop || next_to_take >= chunks) return;
                    c = next_to_take++;
                }
                ChunkSink sink;
                TextOut text(sink, 1 << 16);
                if (!doc.dict.words_hold_lf) text.lines_hold_no_lf();
                r.render(starts[c], starts[c + 1], text);
                std::lock_guard lock(m);
                slots[c].bytes = std::move(sink.bytes);
                slots[c].done = true;
                done.notify_all();
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(m);
            out_of_memory = stop = true;
            work.notify_all();
            done.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);

    // This thread writes the chunks in order as they come.
    for (size_t c = 0; c < chunks; ++c) {
        std::string bytes;
        {
            std::unique_lock lock(m);
            done.wait(lock, [&] { return stop || slots[c].done; });
            if (stop) break;
            bytes = std::move(slots[c].bytes);
            slots[c].bytes = std::string();
        }
        out.pass(bytes.data(), bytes.size());
        std::lock_guard lock(m);
        next_to_write = c + 1;
        if (out.failed()) stop = true;
        work.notify_all();
    }
    {
        std::lock_guard lock(m);
        stop = true;
        work.notify_all();
    }
    for (auto& t : pool) t.join();
    return !out_of_memory;
#endif
}

}  // namespace ipf
