#include "run/plan.h"

#include <deque>
#include <new>
#include <string>

#include "text/heading.h"

#ifndef IPFTEXT_NO_THREADS
#include <atomic>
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

struct Chunk;

// One piece of a call of the section decoder: a call from its start, or
// from where it goes on after a nested call, up to its next nested call or
// its end. The sequential run writes the pieces one after the other in the
// order in which the plan reaches them, so each piece is rendered apart
// from the others and the texts are put together in that order.
struct Piece {
    enum class Kind : uint8_t { heading, orphan, nested };
    Kind kind = Kind::heading;  // the call's: its list, and its heading line
    uint32_t id = 0;            // the heading, or the orphan section
    bool resumes = false;       // the call goes on from at
    Resume at;
    Chunk* home = nullptr;       // its chunk
    size_t notes = 0;            // its expansion notes, from here in its chunk's
    const Piece* before = nullptr;  // the call's piece before this one
    int pline = 0;               // the line state at its end, once rendered
};

struct Chunk {
    std::vector<Piece*> members;  // its pieces, in order
    std::vector<uint8_t> notes;   // their expansion notes, in order
    // Counted by the planning thread until the chunk is handed over:
    uint64_t text_bytes = 0;
    // Under the lock:
    bool published = false, taken = false, rendered = false;
    std::string text;  // the rendered text of all its pieces
};

// Gathers the text of a chunk's pieces.
class ChunkSink : public Sink {
public:
    std::string* text = nullptr;
    bool write(const char* data, size_t len) override {
        text->append(data, len);
        return true;
    }
};

// What one thread needs to render pieces: its own decoder, its own line
// buffers and a run state of its own. The plan has settled every question
// that the run state answers; only the sections that the rendering marks
// are read back, when the plan has left them to it.
class Renderer {
public:
    Renderer(const Document& d, const Style& s) : doc_(d), style_(s), scratch_(d), out_(sink_, 1 << 16) {
        if (!doc_.dict.words_hold_lf) out_.lines_hold_no_lf();
    }

    // Renders a piece that begins with line state pline, appending its text
    // to text; notes, its expansion notes.
    void render(Piece& p, const uint8_t* notes, int pline, std::string& text) {
        sink_.text = &text;
        Context cx{style_, doc_, scratch_, out_};
        if (p.kind == Piece::Kind::orphan)
            list_.assign(1, static_cast<uint16_t>(p.id));
        else if (p.kind == Piece::Kind::heading && !p.resumes)
            getheading(cx, list_, p.id);
        else
            take_entry(cx, list_, p.id);
        Expansions ex;
        ex.replay = notes;
        p.pline = decoder_.piece(cx, list_, p.resumes ? &p.at : nullptr, pline, ex);
        out_.flush();
    }

    const RunState& marks() const { return scratch_; }

private:
    const Document& doc_;
    const Style& style_;
    RunState scratch_;
    SectionDecoder decoder_;
    std::vector<uint16_t> list_;
    ChunkSink sink_;
    TextOut out_;
};

}  // namespace

struct ParallelRender::State : NestedCalls {
    const Document& doc;
    const Style& style;
    TextOut& out;
    const uint64_t chunk_bytes;
    // Both grow at their ends while workers use what is before: a deque
    // keeps every element in its place. Only the planning thread adds to
    // them. The workers reach pieces only through the chunks handed over to
    // them, but look chunks up in the deque, under m: chunks are added
    // under m.
    std::deque<Piece> pieces;
    std::deque<Chunk> chunks;

    // The planning thread's side.
    Expansions ex;
    std::vector<Piece*> open;  // the last piece of each call being planned, outermost first
    Chunk* planning = nullptr;  // the chunk that new pieces join
    uint64_t counted = 0;      // ex.text_bytes already given to a chunk

    // Shared, under m.
    std::mutex m;
    std::condition_variable work, done;
    bool planned_all = false, stop = false, writing = false;
    // stop, for a worker to see between the pieces of a chunk without the
    // lock: a run that stops leaves the rest of its chunks unrendered.
    std::atomic<bool> halted{false};
    RenderEnd ended = RenderEnd::done;  // or why the workers stopped
    bool launched = false;  // every thread that could start has started
    bool drained = false;  // everything planned is written
    size_t waiting = 0;  // threads that wait for chunks to be rendered
    size_t window;  // chunks rendered ahead of the writing, at most
    size_t wchunk = 0;  // the next chunk to write
    std::vector<std::thread> pool;
    // Text buffers of chunks that are written, to be filled again.
    std::vector<std::string> spare;
    // What the workers' renderings have marked.
    std::vector<const RunState*> marks;
    // With links to follow, every section's record and word-table check,
    // read by the workers before the plan begins: the plan follows links
    // all over the file, and reads only the texts then. And how many
    // workers are still reading.
    std::vector<SectionAhead> ahead;
    size_t reading = 0;
    unsigned workers = 0;  // the threads that started
    const RenderHooks& hooks;

    State(const Document& d, const Style& s, TextOut& o, unsigned threads, uint64_t chunk, const RenderHooks& h)
        : doc(d), style(s), out(o), chunk_bytes(chunk > 0 ? chunk : 1), hooks(h) {
        // Enough that a thread held up now and then does not hold up the
        // writing, few enough to bound the memory that rendered texts take
        // (with eight threads, 34 chunks of about half a megabyte).
        window = static_cast<size_t>(threads) * 4 + 2;
        chunks.emplace_back();
        planning = &chunks.back();
        ex.calls = this;
        if (style.xref == 1) ahead.resize(doc.hdr.no_of_sections);
        pool.reserve(threads);
        // A thread that the system refuses (too many threads, too little
        // address space) ends the starting; the run goes on with those it
        // has. The workers wait until the count is known: they share the
        // reading ahead by it.
        for (unsigned t = 0; t < threads; ++t) {
            try {
                auto job = [this, t] { work_loop(t); };
                pool.push_back(hooks.start_thread ? hooks.start_thread(job) : std::thread(job));
            } catch (...) {
                break;
            }
        }
        {
            std::lock_guard lock(m);
            workers = static_cast<unsigned>(pool.size());
            reading = style.xref == 1 ? workers : 0;
            launched = true;
        }
        work.notify_all();
        if (style.xref == 1 && workers > 0) {
            std::unique_lock lock(m);
            done.wait(lock, [&] { return stop || reading == 0; });
            ex.ahead = ahead.data();
        }
    }

    ~State() override { end_workers(); }

    void halt() {  // under m
        stop = true;
        halted.store(true, std::memory_order_relaxed);
        work.notify_all();
        done.notify_all();
    }

    void end_workers() {
        {
            std::lock_guard lock(m);
            halt();
        }
        for (auto& t : pool)
            if (t.joinable()) t.join();
        pool.clear();
    }

    // Planning. Only this thread adds pieces and chunks, and it takes the
    // lock only to add a chunk or to hand one over; the workers reach
    // pieces through handed-over chunks alone.
    //
    // A piece ends where the next begins, so a chunk is planned to its end
    // as soon as a piece goes to the next one.
    Piece& start_piece(Piece::Kind kind, uint32_t id, const Piece* before) {
        planning->text_bytes += ex.text_bytes - counted;
        counted = ex.text_bytes;
        // A chunk ends at its share of encoded text, or at so many pieces:
        // headings without text (a listing-like run, a damaged table of
        // contents) still make chunks of their own, so that a run whose
        // sink stops taking text stops soon.
        constexpr size_t most_pieces = 1024;
        if ((planning->text_bytes >= chunk_limit() || planning->members.size() >= most_pieces) &&
            !planning->members.empty()) {
            publish(*planning);
            // The plan keeps at most so many chunks ahead of the writing: a
            // run whose sink stops taking text plans no further, and the
            // plan of a long run does not pile up in memory.
            std::unique_lock lock(m);
            done.wait(lock, [&] { return stop || chunks.size() - wchunk < 4 * window; });
            chunks.emplace_back();
            planning = &chunks.back();
        }
        pieces.emplace_back();
        Piece& p = pieces.back();
        p.kind = kind;
        p.id = id;
        p.before = before;
        p.home = planning;
        p.notes = planning->notes.size();
        planning->members.push_back(&p);
        ex.record = &planning->notes;
        return p;
    }

    // The first chunks are small, so that the writing begins early; each
    // is twice the one before, up to chunk_bytes.
    uint64_t chunk_limit() const {
        constexpr uint64_t first = uint64_t{8} << 10;
        const size_t k = chunks.size() - 1;
        return k < 16 && (first << k) < chunk_bytes ? first << k : chunk_bytes;
    }

    void begin(uint32_t id, bool orphan) {
        open.push_back(&start_piece(orphan ? Piece::Kind::orphan : Piece::Kind::heading, id, nullptr));
    }
    void end() { open.pop_back(); }

    void nested(uint32_t subno) override { open.push_back(&start_piece(Piece::Kind::nested, subno, nullptr)); }

    void returned(const Resume& at) override {
        open.pop_back();
        const Piece& last = *open.back();
        Piece& p = start_piece(last.kind, last.id, &last);
        p.resumes = true;
        p.at = at;
        open.back() = &p;
    }

    void publish(Chunk& ch) {
        {
            std::lock_guard lock(m);
            ch.published = true;
        }
        work.notify_one();
    }

    // Reads the t-th share of the sections ahead.
    void read_ahead(unsigned t) {
        const uint64_t n = ahead.size();
        for (uint64_t s = n * t / workers; s < n * (t + 1) / workers; ++s) {
            SectionAhead& a = ahead[s];
            a.rec = doc.record(static_cast<uint32_t>(s));
            a.words_valid = doc.words_valid(a.rec);
        }
        std::lock_guard lock(m);
        if (--reading == 0) done.notify_all();
    }

    // Rendering.
    void work_loop(unsigned t) {
        try {
            {
                std::unique_lock lock(m);
                work.wait(lock, [&] { return stop || launched; });
                if (stop) return;
            }
            if (style.xref == 1) read_ahead(t);
            Renderer r(doc, style);
            {
                std::lock_guard lock(m);
                marks.push_back(&r.marks());
            }
            for (;;) {
                Chunk* ch = nullptr;
                std::vector<Piece*> mine;  // taken under the lock, while the deque may grow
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
                const size_t room = 4 * ch->text_bytes + 4096;
                if (hooks.before_reserve) hooks.before_reserve(room);
                ch->text.reserve(room);
                for (Piece* p : mine) {
                    if (halted.load(std::memory_order_relaxed)) return;
                    if (!p->before) {
                        r.render(*p, ch->notes.data() + p->notes, 0, ch->text);
                    } else if (const int pline = line_state_before(*p, *ch); pline >= 0) {
                        r.render(*p, ch->notes.data() + p->notes, pline, ch->text);
                    } else {
                        return;
                    }
                }
                std::unique_lock lock(m);
                ch->rendered = true;
                if (waiting > 0) done.notify_all();
                write_in_order(lock);
            }
        } catch (const std::bad_alloc&) {
            stop_for(RenderEnd::out_of_memory);
        } catch (...) {
            stop_for(RenderEnd::failed);
        }
    }

    // A worker that cannot go on stops them all; the first reason counts.
    void stop_for(RenderEnd why) {
        std::lock_guard lock(m);
        if (ended == RenderEnd::done) ended = why;
        halt();
    }

    // The line state that a piece that goes on with a call begins with:
    // where it was at the end of the call's piece before, which only counts
    // when blank lines follow the text. -1 when the run stops meanwhile.
    int line_state_before(const Piece& p, const Chunk& ch) {
        if (style.headblank != 2) return 0;
        if (p.before->home != &ch) {
            // An earlier chunk, taken before this one.
            std::unique_lock lock(m);
            ++waiting;
            done.wait(lock, [&] { return stop || p.before->home->rendered; });
            --waiting;
            if (stop) return -1;
        }
        return p.before->pline;
    }

    Chunk* next_chunk() {  // under m: the first chunk ready and not taken, within the window
        for (size_t k = wchunk; k < chunks.size() && k < wchunk + window; ++k)
            if (chunks[k].published && !chunks[k].taken) return &chunks[k];
        return nullptr;
    }

    bool all_taken() const {  // under m
        if (!planned_all) return false;
        for (size_t k = wchunk; k < chunks.size(); ++k)
            if (!chunks[k].taken) return false;
        return true;
    }

    bool all_rendered() const {  // under m
        for (size_t k = wchunk; k < chunks.size(); ++k)
            if (!chunks[k].rendered) return false;
        return true;
    }

    // Writes the rendered chunks in order. One thread writes at a time,
    // taking the chunks that are ready in runs; called and left locked.
    void write_in_order(std::unique_lock<std::mutex>& lock) {
        if (writing) return;
        writing = true;
        while (!stop && wchunk < chunks.size() && chunks[wchunk].rendered) {
            Chunk& ch = chunks[wchunk++];
            lock.unlock();
            out.pass(ch.text.data(), ch.text.size());
            lock.lock();
            spare.push_back(std::move(ch.text));
            ch.text = std::string();
            ch.notes = std::vector<uint8_t>();
            // A chunk written lets one more into the window; a failure ends
            // the work of all.
            if (out.failed())
                halt();
            else
                work.notify_one();
        }
        drained = planned_all && wchunk == chunks.size();
        writing = false;
        done.notify_all();
    }

    // Once everything planned is rendered, marks in run the sections that
    // the renderings marked; new pieces go to a chunk of their own.
    void gather_marks(RunState& run) {
        publish(*planning);
        std::unique_lock lock(m);
        ++waiting;
        done.wait(lock, [&] { return stop || all_rendered(); });
        --waiting;
        if (!stop)
            for (const RunState* r : marks)
                for (size_t s = 0; s < run.sects.size(); ++s) run.sects[s] &= r->sects[s];
        chunks.emplace_back();
        planning = &chunks.back();
    }

    RenderEnd finish() {
        publish(*planning);
        {
            std::unique_lock lock(m);
            planned_all = true;
            work.notify_all();
            write_in_order(lock);
            done.wait(lock, [&] { return stop || (drained && !writing); });
        }
        end_workers();
        return ended;
    }
};

ParallelRender::ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads,
                               uint64_t chunk_bytes, const RenderHooks& hooks)
    : st_(std::make_unique<State>(doc, style, out, threads, chunk_bytes, hooks)) {}

ParallelRender::~ParallelRender() = default;

Expansions& ParallelRender::begin(uint32_t id, bool orphan) {
    st_->begin(id, orphan);
    return st_->ex;
}

void ParallelRender::end() { st_->end(); }

void ParallelRender::gather_marks(RunState& run) { st_->gather_marks(run); }

RenderEnd ParallelRender::finish() { return st_->finish(); }

unsigned ParallelRender::started() const { return st_->workers; }

#endif

}  // namespace ipf
