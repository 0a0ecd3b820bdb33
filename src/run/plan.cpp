#include "run/plan.h"

#include <deque>
#include <new>
#include <string>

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

struct Chunk {
    std::vector<Unit> units;
    std::vector<uint8_t> decisions;
    uint64_t text_bytes = 0;
    std::string text;  // the rendered text
    bool rendered = false;
};

// What one thread needs to render units: its own decoder, its own line
// buffers and a run state of its own, which the rendering marks but no one
// reads (the plan has settled every question the run state answers).
struct Renderer {
    const Document& doc;
    const Style& style;
    RunState scratch;
    SectionDecoder decoder;
    std::vector<uint16_t> whichsect;

    Renderer(const Document& d, const Style& s) : doc(d), style(s), scratch(d) {}

    // Renders the chunk into buffer, which keeps its room from earlier use.
    void render(Chunk& chunk, std::string buffer) {
        ChunkSink sink;
        sink.bytes = std::move(buffer);
        sink.bytes.clear();
        TextOut out(sink, 1 << 16);
        if (!doc.dict.words_hold_lf) out.lines_hold_no_lf();
        Context cx{style, doc, scratch, out};
        for (const Unit& u : chunk.units) {
            if (u.orphan)
                whichsect.assign(1, static_cast<uint16_t>(u.id));
            else
                getheading(cx, whichsect, u.id);
            Expansions ex;
            ex.replay = chunk.decisions.data() + u.decisions;
            decoder.replay(cx, whichsect, ex);
        }
        out.flush();
        chunk.text = std::move(sink.bytes);
    }
};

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

struct ParallelRender::State {
    const Document& doc;
    const Style& style;
    TextOut& out;
    const uint64_t chunk_bytes;
    // Chunks handed to the workers, in order; those before `written` are
    // written and emptied. A deque keeps every chunk in its place as more
    // are added.
    std::deque<Chunk> chunks;
    Chunk planning;  // the chunk being planned
    size_t written = 0;
    bool out_of_memory = false;
#ifndef IPFTEXT_NO_THREADS
    std::mutex m;
    std::condition_variable work, done;
    size_t next_to_take = 0;
    bool planned_all = false, stop = false;
    bool writing = false;  // a thread is writing chunks
    size_t window;  // chunks rendered ahead of the writing, at most
    std::vector<std::thread> pool;
    // Text buffers that have been written, to be filled again: the memory
    // of rendered text is reused rather than taken anew for every chunk.
    std::vector<std::string> spare;
#else
    Renderer renderer{doc, style};
#endif

    State(const Document& d, const Style& s, TextOut& o, unsigned threads, uint64_t chunk)
        : doc(d), style(s), out(o), chunk_bytes(chunk > 0 ? chunk : 1) {
#ifndef IPFTEXT_NO_THREADS
        // Enough to keep every thread busy, few enough to bound the memory
        // that rendered texts take.
        window = 2 * static_cast<size_t>(threads) + 2;
        pool.reserve(threads);
        try {
            for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { work_loop(); });
        } catch (...) {
            end_workers();
            throw;
        }
#else
        (void)threads;
#endif
    }

    ~State() { end_workers(); }

    void end_workers() {
#ifndef IPFTEXT_NO_THREADS
        {
            std::lock_guard lock(m);
            stop = true;
        }
        work.notify_all();
        for (auto& t : pool)
            if (t.joinable()) t.join();
        pool.clear();
#endif
    }

#ifndef IPFTEXT_NO_THREADS
    void work_loop() {
        try {
            Renderer r(doc, style);
            for (;;) {
                Chunk* c;
                std::string buffer;
                {
                    std::unique_lock lock(m);
                    work.wait(lock, [&] {
                        return stop || (next_to_take < chunks.size() && next_to_take < written + window) ||
                               (planned_all && next_to_take >= chunks.size());
                    });
                    if (stop || next_to_take >= chunks.size()) return;
                    c = &chunks[next_to_take++];
                    if (!spare.empty()) {
                        buffer = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                r.render(*c, std::move(buffer));
                std::unique_lock lock(m);
                c->rendered = true;
                write_in_order(lock);
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(m);
            out_of_memory = stop = true;
            done.notify_all();
            work.notify_all();
        }
    }
#endif

#ifndef IPFTEXT_NO_THREADS
    // Writes the rendered chunks that are next in order. One thread writes
    // at a time, the one that finished the chunk the writing waited for:
    // its text is still in that thread's caches. Called and left locked.
    void write_in_order(std::unique_lock<std::mutex>& lock) {
        if (writing) return;
        writing = true;
        while (!stop && written < chunks.size() && chunks[written].rendered) {
            Chunk& c = chunks[written];
            lock.unlock();
            out.pass(c.text.data(), c.text.size());
            std::string buffer = std::move(c.text);
            c = Chunk();
            lock.lock();
            spare.push_back(std::move(buffer));
            ++written;
            if (out.failed()) stop = true;
            work.notify_all();
        }
        writing = false;
        done.notify_all();
    }
#endif

    // Waits until every chunk is written, or the writing stopped.
    void write_all() {
#ifndef IPFTEXT_NO_THREADS
        std::unique_lock lock(m);
        done.wait(lock, [&] { return stop || (written >= chunks.size() && !writing); });
#else
        while (written < chunks.size() && !out.failed()) {
            Chunk& c = chunks[written++];
            renderer.render(c, std::string());
            out.pass(c.text.data(), c.text.size());
            c = Chunk();
        }
#endif
    }

    void publish() {
        if (planning.units.empty()) return;
#ifndef IPFTEXT_NO_THREADS
        {
            std::lock_guard lock(m);
            chunks.push_back(std::move(planning));
        }
        work.notify_one();
#else
        chunks.push_back(std::move(planning));
#endif
        planning = Chunk();
    }
};

ParallelRender::ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads,
                               uint64_t chunk_bytes)
    : st_(std::make_unique<State>(doc, style, out, threads, chunk_bytes)) {}

ParallelRender::~ParallelRender() = default;

std::vector<uint8_t>& ParallelRender::decisions() { return st_->planning.decisions; }

void ParallelRender::add(uint32_t id, bool orphan, size_t first_decision, uint64_t text_bytes) {
    Chunk& c = st_->planning;
    c.units.push_back({id, orphan, first_decision});
    // A heading line counts for a little text too.
    c.text_bytes += text_bytes + 64;
    if (c.text_bytes >= st_->chunk_bytes) st_->publish();
}

bool ParallelRender::finish() {
    st_->publish();
#ifndef IPFTEXT_NO_THREADS
    {
        std::lock_guard lock(st_->m);
        st_->planned_all = true;
    }
    st_->work.notify_all();
#endif
    st_->write_all();
    st_->end_workers();
    return !st_->out_of_memory;
}

}  // namespace ipf
