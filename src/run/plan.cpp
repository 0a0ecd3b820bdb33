#include "run/plan.h"

#include <algorithm>
#include <deque>
#include <new>
#include <string>

#include "text/heading.h"

#ifndef IPFTEXT_NO_THREADS
#include <mutex>
#include <thread>
#endif

namespace ipf {

#ifndef IPFTEXT_NO_THREADS

namespace {

// Rendered text that a parallel run may hold at once, over all the chunks
// ahead of the writing, at most.
constexpr uint64_t text_in_flight = uint64_t{64} << 20;
// The widest margin rendered on several threads.
constexpr size_t widest_parallel_margin = 8;
// Chunks smaller than this cost more to hand around than they save.
constexpr uint64_t least_chunk = uint64_t{2} << 10;

// Enough chunks rendered ahead that a thread held up now and then does not
// hold up the writing, few enough to bound the memory that rendered texts
// take (with eight threads, 34 chunks of about half a megabyte); and four
// times as many planned ahead, so that a run whose sink stops taking text
// plans no further, and a long run's plan does not pile up.
size_t render_window(unsigned threads) { return static_cast<size_t>(threads) * 4 + 2; }

// About the most text that one byte of encoded text makes with this style,
// within one piece; a piece as a whole may make more (see below).
uint64_t text_per_encoded_byte(const Document& doc, const Style& style) {
    uint32_t longest = 0;
    for (const Word& w : doc.dict.wordp) longest = w.len > longest ? w.len : longest;
    // The word and its space; a line end, a blank line (CR LF each) and
    // the next line's margin.
    return uint64_t{longest} + 1 + 4 + style.margin.size();
}

}  // namespace

uint64_t bounded_chunk_bytes(const Document& doc, const Style& style, unsigned threads, uint64_t chunk_bytes) {
    // A chunk ends after the piece that reaches its share, and a piece (a
    // heading's text, or with inline expansion a linked heading's) may be
    // far longer than the share; the margin is written on every line of it.
    // Wide margins are therefore rendered on one thread.
    if (style.margin.size() > widest_parallel_margin) return 0;
    const uint64_t most = text_in_flight / render_window(threads) / text_per_encoded_byte(doc, style);
    if (most < least_chunk) return 0;
    return chunk_bytes < most ? chunk_bytes : most;
}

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
    size_t notes = 0;            // its link choices, from here in its chunk's
    const Piece* before = nullptr;  // the call's piece before this one
    bool after_text = false;        // its last line written holds text, once rendered
};

// A job of the pool: pieces that follow one another in the run.
struct Chunk {
    std::vector<Piece*> members;  // its pieces, in order
    std::vector<uint8_t> notes;   // their link choices, in order
    uint64_t text_bytes = 0;      // their encoded text, counted by the planning thread
    size_t index = 0;             // its number in the pool
    std::string text;             // the rendered text of all its pieces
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

    // Renders a piece, after a line that holds text or not, appending its
    // text to text; notes, its link choices.
    void render(Piece& p, const uint8_t* notes, bool after_text, std::string& text) {
        sink_.text = &text;
        Context cx{style_, doc_, scratch_, out_};
        if (p.kind == Piece::Kind::orphan)
            list_.assign(1, static_cast<uint16_t>(p.id));
        else if (p.kind == Piece::Kind::heading && !p.resumes)
            write_heading(cx, list_, p.id);
        else
            take_entry(cx, list_, p.id);
        ReplayedChoices choices(notes);
        p.after_text = decoder_.piece(cx, list_, p.resumes ? &p.at : nullptr, after_text, choices);
        out_.flush();
    }

    const RunState& marks() const { return scratch_; }

    // Rewrites a chunk's text in place, with a buffer of its own that the
    // chunk's old one then replaces.
    void rewrite(std::string& text, const CodePage* page, bool lf) {
        rewritten_.clear();
        sink_.text = &rewritten_;
        Recoder r(sink_, page, lf);
        r.write(text.data(), text.size());
        r.finish();
        text.swap(rewritten_);
    }

private:
    const Document& doc_;
    const Style& style_;
    RunState scratch_;
    SectionDecoder decoder_;
    std::vector<uint16_t> list_;
    ChunkSink sink_;
    TextOut out_;
    std::string rewritten_;
};

}  // namespace

struct ParallelRender::State : NestedCalls {
    const Document& doc;
    const Style& style;
    TextOut& out;
    const uint64_t chunk_bytes;
    // A heading line, with its margin and blank line, per piece; the title
    // of at most 255 bytes and the numbers after it.
    const size_t most_pieces;
    const RenderHooks& hooks;
    // Both grow at their ends while workers use what is before: a deque
    // keeps every element in its place. Only the planning thread adds to
    // them; the workers reach chunks, and through them pieces, only as the
    // pool hands them over.
    std::deque<Piece> pieces;
    std::deque<Chunk> chunks;

    // The planning thread's side.
    Planning planning{*this};
    std::vector<Piece*> open;  // the last piece of each call being planned, outermost first
    Chunk* current = nullptr;  // the chunk that new pieces join
    uint64_t counted = 0;      // planning.text_bytes already given to a chunk
    size_t handed = 0;         // chunks handed to the pool

    // With links to follow, every section's record and word-table check,
    // read by the workers before the plan begins: the plan follows links
    // all over the file, and reads only the texts then.
    std::vector<SectionAhead> ahead;
    // One renderer per worker, made on its thread for its first chunk.
    std::vector<std::unique_ptr<Renderer>> renderers;
    // Text buffers of chunks that are written, to be filled again.
    std::mutex spare_lock;
    std::vector<std::string> spare;
    // With text to rewrite (UTF-8, LF line ends), how: set before the plan
    // begins, and then only read.
    bool rewrite = false;
    const CodePage* page = nullptr;
    bool lf = false;

    // Last, so that it ends its workers before anything they use goes.
    OrderedPool<Chunk> pool;
    // A worker's share of work before its first chunk, as the pool takes it.
    using ReadAhead = decltype(OrderedPool<Chunk>::Work::start);

    static size_t window(unsigned threads) { return render_window(threads); }

    State(const Document& d, const Style& s, TextOut& o, unsigned threads, uint64_t chunk, const RenderHooks& h)
        : doc(d), style(s), out(o), chunk_bytes(chunk > 0 ? chunk : 1),
          most_pieces(static_cast<size_t>(std::clamp<uint64_t>(
              text_in_flight / window(threads) / (2 * s.margin.size() + 300), 1, 1024))),
          hooks(h),
          ahead(s.expand_links ? d.hdr.section_count : 0), renderers(threads),
          pool(threads, window(threads), 4 * window(threads),
               {.start = s.expand_links ? ReadAhead([this](unsigned t, unsigned workers) { read_ahead(t, workers); })
                                     : ReadAhead(),
                .run = [this](Chunk& ch, unsigned t) { render(ch, renderer(t)); },
                .write = [this](Chunk& ch) { return write(ch); }},
               h.start_thread) {
        chunks.emplace_back();
        current = &chunks.back();
        // The plan reads what the workers read ahead.
        if (style.expand_links && pool.started() > 0 && pool.wait_started()) planning.ahead = ahead;
    }

    // Planning. A piece ends where the next begins, so a chunk is planned
    // to its end as soon as a piece goes to the next one.
    Piece& start_piece(Piece::Kind kind, uint32_t id, const Piece* before) {
        current->text_bytes += planning.text_bytes - counted;
        counted = planning.text_bytes;
        // A chunk ends at its share of encoded text, or at so many pieces:
        // headings without text (a listing-like run, a damaged table of
        // contents) still make chunks of their own, so that a run whose
        // sink stops taking text stops soon.
        if ((current->text_bytes >= chunk_limit() || current->members.size() >= most_pieces) &&
            !current->members.empty()) {
            hand_over(*current);
            chunks.emplace_back();
            current = &chunks.back();
        }
        pieces.emplace_back();
        Piece& p = pieces.back();
        p.kind = kind;
        p.id = id;
        p.before = before;
        p.home = current;
        p.notes = current->notes.size();
        current->members.push_back(&p);
        planning.choices.record_into(current->notes);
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

    void nested(uint32_t link_target) override { open.push_back(&start_piece(Piece::Kind::nested, link_target, nullptr)); }

    void returned(const Resume& at) override {
        open.pop_back();
        const Piece& last = *open.back();
        Piece& p = start_piece(last.kind, last.id, &last);
        p.resumes = true;
        p.at = at;
        open.back() = &p;
    }

    // Gives a planned chunk to the pool, which numbers chunks in the order
    // they come; waits while the pool holds as many as it takes.
    void hand_over(Chunk& ch) {
        ch.index = handed++;
        pool.add(ch);
    }

    // Rendering, on the workers. With links to follow, each worker reads
    // its share of the sections ahead as it starts: the t-th of them.
    void read_ahead(unsigned t, unsigned workers) {
        const uint64_t n = ahead.size();
        for (uint64_t s = n * t / workers; s < n * (t + 1) / workers; ++s) {
            SectionAhead& a = ahead[s];
            a.rec = doc.record(static_cast<uint32_t>(s));
            a.words_valid = doc.words_valid(a.rec);
        }
    }

    // Worker t's renderer, made on its thread for its first chunk.
    Renderer& renderer(unsigned t) {
        if (!renderers[t]) renderers[t] = std::make_unique<Renderer>(doc, style);
        return *renderers[t];
    }

    void render(Chunk& ch, Renderer& r) {
        {
            std::lock_guard lock(spare_lock);
            if (!spare.empty()) {
                ch.text = std::move(spare.back());
                spare.pop_back();
            }
        }
        ch.text.clear();
        // Room for the text at once: text is rarely more than four times its
        // encoding, and a buffer that grows is copied.
        const size_t room = 4 * ch.text_bytes + 4096;
        if (hooks.before_reserve) hooks.before_reserve(room);
        ch.text.reserve(room);
        for (Piece* p : ch.members) {
            // A run that has stopped renders nothing more.
            if (pool.stopped()) return;
            // A piece that goes on with a call begins in the line state in
            // which the call's piece before ended, which only counts when
            // blank lines follow the text. That piece may be in an earlier
            // chunk, taken before this one.
            bool after_text = false;
            if (p->before && style.blank_lines == BlankLines::in_texts_too) {
                if (p->before->home != &ch && !pool.wait_run(p->before->home->index)) return;
                after_text = p->before->after_text;
            }
            r.render(*p, ch.notes.data() + p->notes, after_text, ch.text);
        }
        if (rewrite) r.rewrite(ch.text, page, lf);
    }

    bool write(Chunk& ch) {
        out.pass(ch.text.data(), ch.text.size());
        {
            std::lock_guard lock(spare_lock);
            spare.push_back(std::move(ch.text));
        }
        ch.text = std::string();
        ch.notes = std::vector<uint8_t>();
        return !out.failed();
    }

    // Once everything planned is rendered, marks in run the sections that
    // the renderings marked; new pieces go to a chunk of their own.
    void gather_marks(RunState& run) {
        hand_over(*current);
        if (pool.wait_started() && pool.wait_all_run())
            for (const auto& r : renderers)
                if (r)
                    for (size_t s = 0; s < run.sections_left.size(); ++s) run.sections_left[s] &= r->marks().sections_left[s];
        chunks.emplace_back();
        current = &chunks.back();
    }

    RenderEnd finish() {
        hand_over(*current);
        return pool.finish();
    }
};

ParallelRender::ParallelRender(const Document& doc, const Style& style, TextOut& out, unsigned threads,
                               uint64_t chunk_bytes, const RenderHooks& hooks)
    : st_(std::make_unique<State>(doc, style, out, threads, chunk_bytes, hooks)) {}

ParallelRender::~ParallelRender() = default;

Planning& ParallelRender::begin(uint32_t id, bool orphan) {
    st_->begin(id, orphan);
    return st_->planning;
}

void ParallelRender::end() { st_->end(); }

void ParallelRender::gather_marks(RunState& run) { st_->gather_marks(run); }

RenderEnd ParallelRender::finish() { return st_->finish(); }

unsigned ParallelRender::started() const { return st_->pool.started(); }

void ParallelRender::rewrite_chunks(const CodePage* page, bool lf) {
    st_->rewrite = true;
    st_->page = page;
    st_->lf = lf;
}

#endif

}  // namespace ipf
