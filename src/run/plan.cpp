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

struct Chunk;

// One call of the section decoder, as planned, then as rendered.
struct Call {
    enum class Kind : uint8_t { heading, orphan, nested };
    uint32_t id = 0;  // the heading, or the orphan section
    Kind kind = Kind::heading;
    size_t index = 0;      // its place in the order in which calls are made
    size_t parent = none;  // the call that nests it
    Chunk* home = nullptr;  // its chunk
    std::vector<uint8_t> decisions;  // its own expansion notes
    // Its text, in its chunk's text from `from` on, cut at its nested calls:
    // piece i ends at cuts[i].
    size_t from = 0;
    std::vector<size_t> cuts;
    // Once its chunk's text is given back, the pieces still to be written,
    // which began at offset base of that text.
    std::string kept;
    size_t base = 0;
    bool moved = false;
};

struct Chunk {
    std::vector<Call*> members;  // its calls, in order
    // The planning thread's alone:
    uint64_t text_bytes = 0;
    size_t unplanned = 0;  // its calls not yet planned to their end
    bool closed = false;
    // Under the lock:
    bool published = false, taken = false, rendered = false;
    std::string text;  // the rendered text of all its calls
};

// Gathers the text of a chunk's calls.
class ChunkSink : public Sink {
public:
    std::string* text = nullptr;
    bool write(const char* data, size_t len) override {
        text->append(data, len);
        return true;
    }
};

// What one thread needs to render calls: its own decoder, its own line
// buffers and a run state of its own. The plan has settled every question
// that the run state answers; only the sections that the rendering marks
// are read back, when the plan has left them to it.
class Renderer : public NestedCalls {
public:
    Renderer(const Document& d, const Style& s) : doc_(d), style_(s), scratch_(d), out_(sink_, 1 << 16) {
        if (!doc_.dict.words_hold_lf) out_.lines_hold_no_lf();
    }

    // Renders a call, appending its text to text.
    void render(Call& call, std::string& text) {
        sink_.text = &text;
        call_ = &call;
        call.from = text.size();
        Context cx{style_, doc_, scratch_, out_};
        if (call.kind == Call::Kind::heading)
            getheading(cx, whichsect_, call.id);
        else if (call.kind == Call::Kind::nested)
            take_entry(cx, whichsect_, call.id);
        else
            whichsect_.assign(1, static_cast<uint16_t>(call.id));
        Expansions ex;
        ex.replay = call.decisions.data();
        ex.calls = this;
        ex.detach = true;
        decoder_.replay(cx, whichsect_, ex);
        out_.flush();
        call.cuts.push_back(text.size());
        call.decisions = std::vector<uint8_t>();
    }

    // A nested call writes its text here: the piece so far ends.
    void nested(uint32_t) override {
        out_.flush();
        call_->cuts.push_back(sink_.text->size());
    }
    void returned() override {}

    const RunState& marks() const { return scratch_; }

private:
    const Document& doc_;
    const Style& style_;
    RunState scratch_;
    SectionDecoder decoder_;
    std::vector<uint16_t> whichsect_;
    ChunkSink sink_;
    TextOut out_;
    Call* call_ = nullptr;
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
    std::vector<Call*> open;  // the calls being planned, outermost first
    Chunk* planning = nullptr;  // the chunk that new calls join
    uint64_t counted = 0;      // ex.text_bytes already given to a chunk

    // Shared, under m.
    std::mutex m;
    std::condition_variable work, done;
    bool planned_all = false, stop = false, out_of_memory = false, writing = false;
    bool drained = false;  // everything planned is written
    bool gathering = false;  // the planning thread waits for the rendering
    size_t window;  // chunks rendered ahead of the writing, at most
    std::vector<std::thread> pool;
    // Text buffers of chunks that are written, to be filled again.
    std::vector<std::string> spare;
    // What the workers' renderings have marked.
    std::vector<const RunState*> marks;

    // The writer's side: the next call to write, in the order in which the
    // sequential run makes the calls, and the calls whose later pieces are
    // still to come.
    struct Open {
        Call* call;
        size_t next = 1;  // its next piece
        size_t children = 0;
    };
    size_t wchunk = 0;  // the next chunk to write
    std::vector<Open> stack;
    Chunk* ready = nullptr;
    // Text handed over in one piece when it follows on in the same buffer.
    const char* pending = nullptr;
    size_t pending_len = 0;

    State(const Document& d, const Style& s, TextOut& o, unsigned threads, uint64_t chunk)
        : doc(d), style(s), out(o), chunk_bytes(chunk > 0 ? chunk : 1) {
        // Enough that a thread held up now and then does not hold up the
        // writing, few enough to bound the memory that rendered texts take
        // (with eight threads, 34 chunks of about half a megabyte).
        window = static_cast<size_t>(threads) * 4 + 2;
        chunks.emplace_back();
        planning = &chunks.back();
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

    // Planning. Only this thread adds calls and chunks, and it takes the
    // lock only to add a chunk or to hand one over; the workers and the
    // writer reach calls through handed-over chunks alone.
    //
    // The text read since the last call began or ended belongs to the
    // innermost open call, and counts for its chunk.
    void count_text() {
        const uint64_t fresh = ex.text_bytes - counted;
        counted = ex.text_bytes;
        if (!open.empty()) open.back()->home->text_bytes += fresh;
    }

    void start_call(uint32_t id, Call::Kind kind) {
        count_text();
        Chunk* ch = planning;
        if (ch->text_bytes >= chunk_limit() && !ch->members.empty()) {
            close(*ch);
            std::lock_guard lock(m);
            chunks.emplace_back();
            ch = planning = &chunks.back();
        }
        calls.emplace_back();
        Call& c = calls.back();
        c.id = id;
        c.kind = kind;
        c.index = calls.size() - 1;
        c.parent = open.empty() ? none : open.back()->index;
        c.home = ch;
        ch->members.push_back(&c);
        ++ch->unplanned;
        open.push_back(&c);
        ex.record = &c.decisions;
    }

    // The first chunks are small, so that the writing begins early; each
    // is twice the one before, up to chunk_bytes.
    uint64_t chunk_limit() const {
        constexpr uint64_t first = uint64_t{8} << 10;
        const size_t k = chunks.size() - 1;
        return k < 16 && (first << k) < chunk_bytes ? first << k : chunk_bytes;
    }

    void end_call() {
        count_text();
        Chunk& ch = *open.back()->home;
        open.pop_back();
        ex.record = open.empty() ? nullptr : &open.back()->decisions;
        if (--ch.unplanned == 0 && ch.closed) publish(ch);
    }

    void close(Chunk& ch) {
        ch.closed = true;
        if (ch.unplanned == 0) publish(ch);
    }

    void publish(Chunk& ch) {
        {
            std::lock_guard lock(m);
            ch.published = true;
        }
        work.notify_one();
    }

    void nested(uint32_t subno) override { start_call(subno, Call::Kind::nested); }
    void returned() override { end_call(); }

    // Rendering.
    void work_loop() {
        try {
            Renderer r(doc, style);
            {
                std::lock_guard lock(m);
                marks.push_back(&r.marks());
            }
            for (;;) {
                Chunk* ch = nullptr;
                std::vector<Call*> mine;  // taken under the lock, while the deque may grow
                {
                    std::unique_lock lock(m);
                    work.wait(lock, [&] { return stop || (ch = next_chunk()) != nullptr || all_taken(); });
                    if (stop || !ch) return;
                    ch->taken = true;
                    mine = ch->members;
                    if (!spare.empty()) {
                        ch->text = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                ch->text.clear();
                // Room for the text at once: text is rarely more than four
                // times its encoding, and a buffer that grows is copied.
                ch->text.reserve(4 * ch->text_bytes + 4096);
                for (Call* c : mine) r.render(*c, ch->text);
                std::unique_lock lock(m);
                ch->rendered = true;
                if (gathering) done.notify_all();
                write_in_order(lock);
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(m);
            out_of_memory = stop = true;
            done.notify_all();
            work.notify_all();
        }
    }

    size_t frontier_chunk() const { return wchunk; }  // under m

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

    void put(const char* p, size_t n) {
        if (n == 0) return;
        if (pending && p == pending + pending_len) {
            pending_len += n;
            return;
        }
        send();
        pending = p;
        pending_len = n;
    }

    void send() {
        if (pending_len > 0) out.pass(pending, pending_len);
        pending = nullptr;
        pending_len = 0;
    }

    // Piece i of a call.
    void piece(const Call& c, size_t i) {
        const size_t from = i == 0 ? c.from : c.cuts[i - 1];
        if (c.moved)
            put(c.kept.data() + (from - c.base), c.cuts[i] - from);
        else
            put(c.home->text.data() + from, c.cuts[i] - from);
    }

    // Once every call of the chunk has begun, the calls still open keep
    // their later pieces apart, so that the chunk's text can be reused. The
    // calls it holds that are still open are the top of the stack.
    void keep_open_pieces(Chunk& ch) {
        send();
        for (size_t k = stack.size(); k-- > 0 && stack[k].call->home == &ch;) {
            Call& c = *stack[k].call;
            const size_t from = c.cuts[stack[k].next - 1];
            c.kept.assign(ch.text, from, c.cuts.back() - from);
            c.base = from;
            c.moved = true;
        }
    }

    // Writes, in the sequential order, what is rendered. One thread writes
    // at a time, taking the calls that are ready in runs; called and left
    // locked.
    void write_in_order(std::unique_lock<std::mutex>& lock) {
        if (writing) return;
        writing = true;
        while (!stop) {
            // The next rendered chunk, whole.
            ready = nullptr;
            if (wchunk < chunks.size() && chunks[wchunk].rendered) ready = &chunks[wchunk++];
            const bool last = !ready && wchunk == chunks.size() && planned_all && !stack.empty();
            if (!ready && !last) break;
            lock.unlock();
            if (ready) {
                for (Call* c : ready->members) enter(*c);
                keep_open_pieces(*ready);
            }
            if (last)
                while (!stack.empty()) leave();
            send();
            lock.lock();
            if (ready) {
                spare.push_back(std::move(ready->text));
                ready->text = std::string();
            }
            // A chunk written lets one more into the window; a failure ends
            // the work of all.
            if (out.failed()) {
                stop = true;
                work.notify_all();
            } else {
                work.notify_one();
            }
        }
        // (stack is the writer's alone; it is read here, where this thread
        // is still the writer, for the others to see under the lock.)
        drained = planned_all && wchunk == chunks.size() && stack.empty();
        writing = false;
        done.notify_all();
    }

    // A call's first piece; before it, the last pieces of the calls that it
    // is not nested in, and the piece of its caller that comes before it.
    void enter(Call& c) {
        while (!stack.empty() && stack.back().call->index != c.parent) leave();
        if (!stack.empty()) {
            Open& p = stack.back();
            if (p.children++ > 0) piece(*p.call, p.next++);
        }
        stack.push_back({&c});
        piece(c, 0);
    }

    // A call's last pieces, once every call nested in it is written.
    void leave() {
        Open& o = stack.back();
        for (; o.next < o.call->cuts.size(); ++o.next) piece(*o.call, o.next);
        if (o.call->moved) {
            send();  // before the pieces it points into go
            o.call->kept = std::string();
        }
        o.call->cuts = std::vector<size_t>();
        stack.pop_back();
    }

    // Once everything planned is rendered, marks in run the sections that
    // the renderings marked; new calls go to a chunk of their own.
    void gather_marks(RunState& run) {
        close(*planning);
        std::unique_lock lock(m);
        gathering = true;
        done.wait(lock, [&] { return stop || all_rendered(); });
        gathering = false;
        if (!stop)
            for (const RunState* r : marks)
                for (size_t s = 0; s < run.sects.size(); ++s) run.sects[s] &= r->sects[s];
        chunks.emplace_back();
        planning = &chunks.back();
    }

    bool all_rendered() const {  // under m
        for (size_t k = wchunk; k < chunks.size(); ++k)
            if (!chunks[k].rendered) return false;
        return true;
    }

    bool finish() {
        close(*planning);
        {
            std::unique_lock lock(m);
            planned_all = true;
            work.notify_all();
            write_in_order(lock);
            done.wait(lock, [&] { return stop || (drained && !writing); });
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

void ParallelRender::gather_marks(RunState& run) { st_->gather_marks(run); }

bool ParallelRender::finish() { return st_->finish(); }

#endif

}  // namespace ipf
