#include "run/plan.h"

#include <deque>
#include <new>
#include <string>

#include "text/heading.h"

#ifndef IPFTEXT_NO_THREADS
#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace ipf {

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

#ifndef IPFTEXT_NO_THREADS

namespace {

constexpr size_t none = ~size_t{0};

// One call of the section decoder, as planned, then as rendered.
struct Call {
    enum class Kind : uint8_t { heading, orphan, nested };
    uint32_t id = 0;  // the heading, or the orphan section
    Kind kind = Kind::heading;
    size_t parent = none;  // the call that nests it
    size_t chunk = 0;
    std::vector<uint8_t> decisions;     // its own expansion notes
    std::vector<std::string> segments;  // its text, cut at its nested calls
};

struct Chunk {
    size_t first = 0, last = 0;  // its calls, [first, last)
    uint64_t text_bytes = 0;
    size_t unplanned = 0;  // its calls not yet planned to their end
    bool closed = false, published = false, taken = false, rendered = false;
};

// Gathers a call's text, one string for each piece between its nested calls.
class SegmentSink : public Sink {
public:
    std::vector<std::string> segments{1};
    bool write(const char* data, size_t len) override {
        segments.back().append(data, len);
        return true;
    }
};

// What one thread needs to render calls: its own decoder, its own line
// buffers and a run state of its own, which the rendering marks but no one
// reads (the plan has settled every question the run state answers).
class Renderer : public NestedCalls {
public:
    Renderer(const Document& d, const Style& s) : doc_(d), style_(s), scratch_(d) {}

    void render(Call& call) {
        SegmentSink sink;
        TextOut out(sink, 1 << 16);
        if (!doc_.dict.words_hold_lf) out.lines_hold_no_lf();
        Context cx{style_, doc_, scratch_, out};
        if (call.kind == Call::Kind::heading)
            getheading(cx, whichsect_, call.id);
        else if (call.kind == Call::Kind::nested)
            take_entry(cx, whichsect_, call.id);
        else
            whichsect_.assign(1, static_cast<uint16_t>(call.id));
        out_ = &out;
        sink_ = &sink;
        Expansions ex;
        ex.replay = call.decisions.data();
        ex.calls = this;
        ex.detach = true;
        decoder_.replay(cx, whichsect_, ex);
        out.flush();
        call.segments = std::move(sink.segments);
        call.decisions = std::vector<uint8_t>();
    }

    // A nested call writes its text here: the piece so far ends.
    void nested(uint32_t) override {
        out_->flush();
        sink_->segments.emplace_back();
    }
    void returned() override {}

private:
    const Document& doc_;
    const Style& style_;
    RunState scratch_;
    SectionDecoder decoder_;
    std::vector<uint16_t> whichsect_;
    TextOut* out_ = nullptr;
    SegmentSink* sink_ = nullptr;
};

}  // namespace

struct ParallelRender::State : NestedCalls {
    const Document& doc;
    const Style& style;
    TextOut& out;
    const uint64_t chunk_bytes;
    // Both grow at their ends while workers use what is before: a deque
    // keeps every element in its place. Only the planning thread adds, and
    // only under m.
    std::deque<Call> calls;
    std::deque<Chunk> chunks;

    // The planning thread's side.
    Expansions ex;
    std::vector<size_t> open;  // the calls being planned, outermost first
    uint64_t counted = 0;      // ex.text_bytes already given to a chunk

    // Shared, under m.
    std::mutex m;
    std::condition_variable work, done;
    bool planned_all = false, stop = false, out_of_memory = false, writing = false;
    size_t window;  // chunks rendered ahead of the writing, at most
    std::vector<std::thread> pool;

    // The writer's side: the next call to write, in the order in which the
    // sequential run makes the calls, and the calls whose later pieces are
    // still to come.
    struct Open {
        size_t call;
        std::vector<std::string> segments;
        size_t next = 1;
        size_t children = 0;
    };
    size_t entered = 0;
    std::vector<Open> stack;

    State(const Document& d, const Style& s, TextOut& o, unsigned threads, uint64_t chunk)
        : doc(d), style(s), out(o), chunk_bytes(chunk > 0 ? chunk : 1) {
        // Enough to keep every thread busy, few enough to bound the memory
        // that rendered texts take.
        window = 2 * static_cast<size_t>(threads) + 2;
        chunks.emplace_back();
        ex.calls = this;
        pool.reserve(threads);
        try {
            for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { work_loop(); });
        } catch (...) {
            end_workers();
            throw;
        }
    }

    ~State() override { end_workers(); }

    void end_workers() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        work.notify_all();
        for (auto& t : pool)
            if (t.joinable()) t.join();
        pool.clear();
    }

    // Planning. The text read since the last call began or ended belongs
    // to the innermost open call, and counts for its chunk.
    void count_text() {
        const uint64_t fresh = ex.text_bytes - counted;
        counted = ex.text_bytes;
        if (open.empty()) return;
        std::lock_guard lock(m);
        chunks[calls[open.back()].chunk].text_bytes += fresh;
    }

    void start_call(uint32_t id, Call::Kind kind) {
        count_text();
        std::lock_guard lock(m);
        if (chunks.back().text_bytes >= chunk_bytes && chunks.back().last > chunks.back().first) {
            close(chunks.back());
            Chunk next;
            next.first = next.last = calls.size();
            chunks.push_back(next);
        }
        Call c;
        c.id = id;
        c.kind = kind;
        c.parent = open.empty() ? none : open.back();
        c.chunk = chunks.size() - 1;
        calls.push_back(std::move(c));
        ++chunks.back().last;
        ++chunks.back().unplanned;
        open.push_back(calls.size() - 1);
        ex.record = &calls.back().decisions;
    }

    void end_call() {
        count_text();
        std::lock_guard lock(m);
        Chunk& ch = chunks[calls[open.back()].chunk];
        open.pop_back();
        ex.record = open.empty() ? nullptr : &calls[open.back()].decisions;
        if (--ch.unplanned == 0 && ch.closed) publish(ch);
    }

    void close(Chunk& ch) {  // under m
        ch.closed = true;
        if (ch.unplanned == 0) publish(ch);
    }

    void publish(Chunk& ch) {  // under m
        ch.published = true;
        work.notify_all();
    }

    void nested(uint32_t subno) override { start_call(subno, Call::Kind::nested); }
    void returned() override { end_call(); }

    // Rendering.
    void work_loop() {
        try {
            Renderer r(doc, style);
            for (;;) {
                Chunk* ch = nullptr;
                std::vector<Call*> mine;  // taken under the lock, while the deque may grow
                {
                    std::unique_lock lock(m);
                    work.wait(lock, [&] { return stop || (ch = next_chunk()) != nullptr || all_taken(); });
                    if (stop || !ch) return;
                    ch->taken = true;
                    for (size_t k = ch->first; k < ch->last; ++k) mine.push_back(&calls[k]);
                }
                for (Call* c : mine) r.render(*c);
                std::unique_lock lock(m);
                ch->rendered = true;
                write_in_order(lock);
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(m);
            out_of_memory = stop = true;
            done.notify_all();
            work.notify_all();
        }
    }

    size_t frontier_chunk() const {  // under m
        return entered < calls.size() ? calls[entered].chunk : chunks.size();
    }

    Chunk* next_chunk() {  // under m: the first chunk ready and not taken, within the window
        const size_t from = frontier_chunk();
        for (size_t k = from; k < chunks.size() && k < from + window; ++k)
            if (chunks[k].published && !chunks[k].taken) return &chunks[k];
        return nullptr;
    }

    bool all_taken() const {  // under m
        if (!planned_all) return false;
        for (size_t k = frontier_chunk(); k < chunks.size(); ++k)
            if (!chunks[k].taken) return false;
        return true;
    }

    void put(const std::string& s) {
        if (!s.empty()) out.pass(s.data(), s.size());
    }

    // Writes, in the sequential order, what is rendered. One thread writes
    // at a time; called and left locked.
    void write_in_order(std::unique_lock<std::mutex>& lock) {
        if (writing) return;
        writing = true;
        while (!stop) {
            if (entered < calls.size() && chunks[calls[entered].chunk].rendered) {
                const size_t k = entered++;
                Call& c = calls[k];
                lock.unlock();
                enter(k, c);
                lock.lock();
            } else if (entered == calls.size() && planned_all && !stack.empty()) {
                lock.unlock();
                while (!stack.empty()) leave();
                lock.lock();
            } else {
                break;
            }
            if (out.failed()) stop = true;
            work.notify_all();
        }
        writing = false;
        done.notify_all();
    }

    // A call's first piece; before it, the last pieces of the calls that it
    // is not nested in, and the piece of its caller that comes before it.
    void enter(size_t self, Call& c) {
        while (!stack.empty() && stack.back().call != c.parent) leave();
        if (!stack.empty()) {
            Open& p = stack.back();
            if (p.children++ > 0) put(p.segments[p.next++]);
        }
        stack.push_back({self, std::move(c.segments)});
        put(stack.back().segments[0]);
    }

    // A call's last pieces, once every call nested in it is written.
    void leave() {
        Open& o = stack.back();
        for (; o.next < o.segments.size(); ++o.next) put(o.segments[o.next]);
        stack.pop_back();
    }

    bool finish() {
        {
            std::unique_lock lock(m);
            close(chunks.back());
            planned_all = true;
            work.notify_all();
            write_in_order(lock);
            done.wait(lock, [&] { return stop || (entered == calls.size() && stack.empty() && !writing); });
        }
        end_workers();
        return !out_of_memory;
    }
};

ParallelRender::ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads,
                               uint64_t chunk_bytes)
    : st_(std::make_unique<State>(doc, style, out, threads, chunk_bytes)) {}

ParallelRender::~ParallelRender() = default;

Expansions& ParallelRender::begin(uint32_t id, bool orphan) {
    st_->start_call(id, orphan ? Call::Kind::orphan : Call::Kind::heading);
    return st_->ex;
}

void ParallelRender::end() { st_->end_call(); }

bool ParallelRender::finish() { return st_->finish(); }

#endif

}  // namespace ipf
