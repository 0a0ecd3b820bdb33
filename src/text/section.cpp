#include "text/section.h"

#include <bit>
#include <cstring>
#include <vector>

#include "helpfile/codes.h"
#include "text/heading.h"
#include "text/line.h"
#include "text/linewriter.h"

namespace ipf {

// The state of one writesection call. Inline expansion nests a call for
// every link target, and a chain of links can pass through all 65535
// headings; the calls are therefore kept on a heap-allocated stack of these
// frames rather than on the machine stack, so that no help file can
// overflow it. A frame holds no more than its list and a few numbers. Only
// the innermost call builds a line, so all of them share the decoder's one
// line: a call nests only after a line end, when its line holds its
// indentation and margin alone, and gets them back when it resumes.
struct SectionCall {
    explicit SectionCall(Line& line) : outline(line) {}
    std::vector<uint16_t> list;
    size_t bb = 0;          // next entry of list to take
    bool in_text = false;   // rec is being interpreted
    SectionRecord rec;
    uint32_t i = 0;         // next byte of rec's text
    Line& outline;
    int pline = 0;
    int nosp = 0;
    int ffg = 0;
    int fch = 1;
    bool subflag = false;
    uint32_t subno = 0;

    // The start of a call: a fresh line with the margin (unless the call
    // builds no line), nothing pending.
    void start(std::span<const uint16_t> l, const std::string& margin, bool with_line) {
        list.assign(l.begin(), l.end());
        bb = 0;
        in_text = false;
        outline.truncate(0);
        if (with_line) outline.append(margin.data(), margin.size());
        pline = nosp = ffg = 0;
        fch = 1;
        subflag = false;
    }
};

namespace {

using Call = SectionCall;

enum class Step { done, nest };

// The position of the first byte from i on, up to end, that is not a word
// reference: eight bytes at a time.
uint32_t next_code(const uint8_t* bytes, uint32_t i, uint32_t end) {
    static_assert(code::first_code == 0xFA, "the test below finds the bytes 0xFA to 0xFF");
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, six = 0x0606060606060606ull, high = 0x8080808080808080ull;
    while (i + 8 <= end) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        // A byte b is 0xFA or more when its high bit is set and its low
        // seven bits plus 6 carry into the high bit; no carry crosses bytes.
        const uint64_t hit = w & ((w & low7) + six) & high;
        if (hit != 0) {
            // The test is exact for every byte, so the lowest hit is the first.
            if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(hit) / 8;
            while (bytes[i] < code::first_code) ++i;
            return i;
        }
        i += 8;
    }
    while (i < end && bytes[i] < code::first_code) ++i;
    return i;
}

// The toggle of the automatic space.
void toggle(int& fch) { fch = fch == 0 ? 1 : 0; }

struct WordRun {
    const uint8_t* next;  // the first byte not taken
    size_t len;           // the line's new length
    bool past;            // the last word appended took the length past stop
    int fch;              // the automatic space's toggle at the end of the run
};

// Appends the words of the run of word references that begins at p to the
// line at line[len, ...), each with its automatic space while fch is 1 and
// nosp 0: up to the first byte that is neither a word reference nor the
// toggle of the automatic space (which the run takes, flipping fch; the run
// tells how fch ends), up to end, or up to the word that takes the length
// past stop, whichever comes first. A function of its own, so that all it
// holds stays in registers.
[[gnu::noinline]] WordRun append_words(const uint8_t* p, const uint8_t* end, const SectionWords& lw,
                                       const char* lexicon, int fch, int nosp, char* line, size_t len,
                                       size_t stop) {
    const Word* const words = lw.word.data();
    const uint32_t entries = lw.count;
    char* to = line + len;
    char* const last = line + stop;
    auto stopped = [&](bool past) { return WordRun{p, static_cast<size_t>(to - line), past, fch}; };
    size_t space = fch == 1 && nosp == 0 ? 1 : 0;
    for (;;) {
        const uint8_t cc = *p++;
        // A word reference with no word-table entry adds nothing, not even a
        // width test.
        if (cc < entries) {
            // The lexicon holds a space after every word.
            const Word w = words[cc];
            const size_t n = w.len + space;
            Line::copy_word(to, lexicon + w.off, n);
            to += n;
            if (to > last) return stopped(true);
        }
        if (p == end) return stopped(false);
        if (*p >= code::first_code) {
            while (*p == code::toggle) {
                toggle(fch);
                if (++p == end) return stopped(false);
            }
            if (*p >= code::first_code) return stopped(false);
            space = fch == 1 && nosp == 0 ? 1 : 0;
        }
    }
}

void flush(Context& cx, Call& c) {
    c.pline = write_it(cx.style, cx.out, c.outline, c.ffg, c.pline);
}

// The flush of a line end, which a carried word does not survive.
void flush_line_end(Context& cx, Call& c) {
    flush(cx, c);
    c.pline = end_line(cx.style, cx.out, c.outline, c.ffg, c.pline);
}

// Runs call c until it ends, or until a link asks for the text of another
// heading: then the target's list is in sub and c resumes, once that
// nested call is done, with the byte after the code that ended the line.
//
// With render false the call writes nothing and builds no line: it only
// reads the sections, marks them, and settles the expansions, which is all
// that decides what a run writes where; planning is then set, and null
// otherwise. Both ways share this one reading of the byte codes.
template <bool render>
Step advance(Context& cx, Call& c, std::vector<uint16_t>& sub, SectionWords& lw, LinkChoices& choices,
             Planning* planning) {
    const Document& doc = cx.doc;
    const Style& st = cx.style;
    const uint64_t setlen = st.setlen;
    // The word table is shared by all frames: a frame that resumes after a
    // nested call resolves its own again.
    if (render && c.in_text) doc.words_of(c.rec, lw);
    const char* lexicon = doc.dict.lexicon.data();
    for (;;) {
        if (!c.in_text) {
            if (c.bb >= c.list.size()) {
                if constexpr (render) {
                    flush_line_end(cx, c);
                    if (st.headblank == 1 || (st.headblank == 2 && c.pline == 1)) cx.out.put("\n");
                }
                return Step::done;
            }
            // Once the output has failed, nothing more can be written.
            if (render && cx.out.failed()) return Step::done;
            uint32_t s = c.list[c.bb++];
            // A number past the section offset table names no section.
            if (s >= doc.hdr.no_of_sections) continue;
            // Marked before anything is read: a section whose reading is
            // abandoned still counts as written.
            cx.run.sects[s] = 0;
            // A word outside the dictionary abandons the call: the unfinished
            // line is dropped and no trailer is written.
            if constexpr (render) {
                c.rec = doc.record(s);
                if (!doc.words_of(c.rec, lw)) return Step::done;
            } else {
                if (!planning->read_section(doc, s, c.rec)) return Step::done;
                planning->text_bytes += c.rec.text.size();
            }
            c.fch = 1;
            c.i = 0;
            c.in_text = true;
        }
        // The text ends where the file does, whatever length it states.
        const ByteView text = c.rec.text;
        const uint8_t* bytes = text.data();
        const uint32_t end = static_cast<uint32_t>(text.size());
        uint32_t i = c.i;
        while (i < end) {
            uint8_t cc = bytes[i];
            if (cc < code::first_code) {
                if constexpr (!render) {
                    i = next_code(bytes, i + 1, end);
                    continue;
                }
                // A run of word references and toggles of the automatic
                // space, appended in place; the run stops at any other byte,
                // and when a word takes the line past the width or the line
                // needs more room.
                const size_t trigger = setlen < c.outline.limit() ? static_cast<size_t>(setlen) : c.outline.limit();
                const WordRun run = append_words(bytes + i, bytes + end, lw, lexicon, c.fch, c.nosp,
                                                 c.outline.raw(), c.outline.size(), trigger);
                i = static_cast<uint32_t>(run.next - bytes);
                c.fch = run.fch;
                c.outline.set_size(run.len);
                if (run.past && run.len > setlen) flush(cx, c);
                continue;
            }
            switch (cc) {
                case code::para:
                case code::line:
                    if constexpr (render) {
                        if (cc == code::para) flush_line_end(cx, c);
                        flush_line_end(cx, c);
                    }
                    c.fch = 1;
                    // An expansion waits while its target is already written.
                    if (c.subflag && choices.pending(cx.run, c.subno)) {
                        c.subflag = false;
                        if (subgetheading(cx, sub, c.subno) != 0) {
                            c.i = i + 1;
                            return Step::nest;
                        }
                    }
                    break;
                case code::nop:
                    break;
                case code::toggle:
                    toggle(c.fch);
                    break;
                case code::space:
                    if constexpr (render) c.outline.push_back(' ');
                    break;
                default: {  // code::escape
                    const uint8_t dd = text.u8(uint64_t{i} + 1);
                    const uint8_t ee = text.u8(uint64_t{i} + 2);
                    auto is = [&](code::Escape e) { return dd == e.len && ee == e.code; };
                    if (is(code::line_break)) {
                        if constexpr (render) flush_line_end(cx, c);
                    } else if (is(code::margin)) {
                        c.ffg = text.u8(uint64_t{i} + 3);
                        if constexpr (render) c.outline.pad_to(st.margin.size() + static_cast<size_t>(c.ffg));
                    } else if (is(code::nospace_on)) {
                        c.nosp = 1;
                        if constexpr (render) flush(cx, c);
                    } else if (is(code::nospace_off)) {
                        c.nosp = 0;
                    } else if (is(code::link) && st.xref == 1) {
                        c.subno = text.u16(uint64_t{i} + 3);
                        if (text.u8(uint64_t{i} + 5) == code::link_expand) c.subflag = true;
                    }
                    // Every escape is passed over by its length, 0 and 1 included.
                    i += dd;
                }
            }
            ++i;
        }
        c.in_text = false;
    }
}

}  // namespace

SectionDecoder::SectionDecoder() : line_(std::make_unique<Line>()), words_(std::make_unique<SectionWords>()) {}
SectionDecoder::~SectionDecoder() = default;

bool Planning::read_section(const Document& doc, uint32_t s, SectionRecord& rec) const {
    if (s < ahead.size()) {
        rec = ahead[s].rec;
        return ahead[s].words_valid;
    }
    rec = doc.record(s);
    return doc.words_valid(rec);
}

template <bool render>
void SectionDecoder::run(Context& cx, std::span<const uint16_t> whichsect, LinkChoices& choices, Planning* planning) {
    size_t depth = 0;
    auto push = [&](std::span<const uint16_t> list) {
        if (depth == calls_.size()) calls_.push_back(std::make_unique<Call>(*line_));
        calls_[depth++]->start(list, cx.style.margin, render);
    };
    push(whichsect);
    while (depth > 0) {
        if (advance<render>(cx, *calls_[depth - 1], sub_, *words_, choices, planning) == Step::nest) {
            if constexpr (!render) planning->calls.nested(calls_[depth - 1]->subno);
            push(sub_);
        } else if (--depth > 0) {
            Call& c = *calls_[depth - 1];
            if constexpr (render) {
                c.outline.truncate(0);
                c.outline.pad_to(cx.style.margin.size() + static_cast<size_t>(c.ffg));
            } else {
                planning->calls.returned(Resume{static_cast<uint32_t>(c.bb), c.i, c.nosp, c.ffg});
            }
        }
    }
}

void SectionDecoder::writesection(Context& cx, std::span<const uint16_t> whichsect) {
    ChoicesOfTheRun choices;
    run<true>(cx, whichsect, choices, nullptr);
}

void SectionDecoder::plan(Context& cx, std::span<const uint16_t> whichsect, Planning& planning) {
    run<false>(cx, whichsect, planning.choices, &planning);
}

int SectionDecoder::piece(Context& cx, std::span<const uint16_t> list, const Resume* from, int pline,
                         ReplayedChoices& choices) {
    if (calls_.empty()) calls_.push_back(std::make_unique<Call>(*line_));
    Call& c = *calls_[0];
    c.start(list, cx.style.margin, true);
    c.pline = pline;
    if (from) {
        // In the text of the entry before bb, just after a line end.
        c.bb = from->bb;
        c.i = from->i;
        c.nosp = from->nosp;
        c.ffg = from->ffg;
        c.in_text = true;
        c.rec = cx.doc.record(c.list[c.bb - 1]);
        c.outline.pad_to(cx.style.margin.size() + static_cast<size_t>(c.ffg));
    }
    advance<true>(cx, c, sub_, *words_, choices, nullptr);
    return c.pline;
}

}  // namespace ipf
