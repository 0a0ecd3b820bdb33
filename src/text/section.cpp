#include "text/section.h"

#include <bit>
#include <cstring>
#include <vector>

#include "helpfile/codes.h"
#include "helpfile/section_reader.h"
#include "text/heading.h"
#include "text/buffer.h"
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
    size_t next_entry = 0;  // next entry of list to take
    bool in_text = false;   // rec is being read
    SectionRecord rec;
    uint32_t at = 0;        // next byte of rec's text
    Line& outline;
    bool after_text = false;  // the last line written holds text
    bool nospace = false;     // inside a region whose spaces are as written
    int indent = 0;           // the indentation of the margin escape
    bool auto_space = true;   // each word is followed by a space
    // The target of the last full-length link, and whether a link since
    // the last line end asked for it to be expanded.
    bool expansion_asked = false;
    uint32_t link_target = 0;

    // The start of a call: a fresh line with the margin (unless the call
    // builds no line), nothing pending.
    void start(std::span<const uint16_t> l, const std::string& margin, bool with_line) {
        list.assign(l.begin(), l.end());
        next_entry = 0;
        in_text = false;
        outline.truncate(0);
        if (with_line) outline.append(margin.data(), margin.size());
        after_text = nospace = false;
        indent = 0;
        auto_space = true;
        expansion_asked = false;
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

struct WordRun {
    const uint8_t* next;  // the first byte not taken
    size_t len;           // the line's new length
    bool past;            // the last word appended took the length past stop
    bool auto_space;      // the automatic space's toggle at the end of the run
};

// Appends the words of the run of word references that begins at p to the
// line at line[len, ...), each with its automatic space while auto_space is on
// and nospace off: up to the first byte that is neither a word reference nor the
// toggle of the automatic space (which the run takes, flipping auto_space; the run
// tells how auto_space ends), up to end, or up to the word that takes the length
// past stop, whichever comes first. A function of its own, so that all it
// holds stays in registers.
[[gnu::noinline]] WordRun append_words(const uint8_t* p, const uint8_t* end, const SectionWords& lw,
                                       const char* lexicon, bool auto_space, bool nospace, char* line, size_t len,
                                       size_t stop) {
    const Word* const words = lw.word.data();
    const uint32_t entries = lw.count;
    char* to = line + len;
    char* const last = line + stop;
    auto stopped = [&](bool past) { return WordRun{p, static_cast<size_t>(to - line), past, auto_space}; };
    size_t space = auto_space && !nospace ? 1 : 0;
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
                auto_space = !auto_space;
                if (++p == end) return stopped(false);
            }
            if (*p >= code::first_code) return stopped(false);
            space = auto_space && !nospace ? 1 : 0;
        }
    }
}

void flush(Context& cx, Call& c) { c.after_text = flush_line(cx.style, cx.out, c.outline, c.indent, c.after_text); }

// The flush of a line end, which a carried word does not survive.
void flush_line_end(Context& cx, Call& c) {
    flush(cx, c);
    c.after_text = end_line(cx.style, cx.out, c.outline, c.indent, c.after_text);
}

// What a call does with the text that the section reader tells it of.
// With render false it writes nothing and builds no line: it only settles
// the expansions, which with the marks is all that decides what a run
// writes where.
template <bool render>
struct TextReading : SectionConsumer {
    Context& cx;
    Call& c;
    std::vector<uint16_t>& sub;
    const SectionWords& lw;
    LinkChoices& choices;
    bool nest = false;  // a link asks for the text of another heading now

    uint32_t words(const uint8_t* bytes, uint32_t i, uint32_t end) {
        if constexpr (!render) {
            return next_code(bytes, i + 1, end);
        } else {
            // A run of word references and toggles of the automatic space,
            // appended in place; the run stops at any other byte, and when a
            // word takes the line past the width or the line needs more room.
            const uint64_t width = cx.style.width;
            const size_t trigger = width < c.outline.limit() ? static_cast<size_t>(width) : c.outline.limit();
            const WordRun run = append_words(bytes + i, bytes + end, lw, cx.doc.dict.lexicon.data(), c.auto_space,
                                             c.nospace, c.outline.raw(), c.outline.size(), trigger);
            c.auto_space = run.auto_space;
            c.outline.set_size(run.len);
            if (run.past && run.len > width) flush(cx, c);
            return static_cast<uint32_t>(run.next - bytes);
        }
    }
    bool paragraph_end() {
        if constexpr (render) flush_line_end(cx, c);
        return line_end();
    }
    bool line_end() {
        if constexpr (render) flush_line_end(cx, c);
        c.auto_space = true;
        // An expansion waits while its target is already written.
        if (c.expansion_asked && choices.pending(cx.run, c.link_target)) {
            c.expansion_asked = false;
            if (expansion_sections(cx, sub, c.link_target) != 0) {
                nest = true;
                return false;
            }
        }
        return true;
    }
    void toggle_space() { c.auto_space = !c.auto_space; }
    void space() {
        if constexpr (render) c.outline.push_back(' ');
    }
    // A block of lines kept as written: a line break, here.
    void lines_begin(uint8_t) {
        if constexpr (render) flush_line_end(cx, c);
    }
    void margin(unsigned n) {
        c.indent = static_cast<int>(n);
        if constexpr (render) c.outline.pad_to(cx.style.margin.size() + n);
    }
    void nospace(bool on) {
        c.nospace = on;
        if constexpr (render)
            if (on) flush(cx, c);
    }
    void link(const LinkEscape& l) {
        if (!cx.style.expand_links || !l.full_length) return;
        c.link_target = l.heading;
        if (l.asks_expansion) c.expansion_asked = true;
    }
    void link_end() {}
};

// Runs call c until it ends, or until a link asks for the text of another
// heading: then the target's list is in sub and c resumes, once that
// nested call is done, with the byte after the code that ended the line.
// With render false, planning is set, and null otherwise.
template <bool render>
Step advance(Context& cx, Call& c, std::vector<uint16_t>& sub, SectionWords& lw, LinkChoices& choices,
             Planning* planning) {
    const Document& doc = cx.doc;
    const Style& st = cx.style;
    // The word table is shared by all frames: a frame that resumes after a
    // nested call resolves its own again.
    if (render && c.in_text) doc.words_of(c.rec, lw);
    for (;;) {
        if (!c.in_text) {
            if (c.next_entry >= c.list.size()) {
                if constexpr (render) {
                    flush_line_end(cx, c);
                    if (st.blank_lines == BlankLines::after_headings_and_texts ||
                        (st.blank_lines == BlankLines::in_texts_too && c.after_text))
                        cx.out.put("\n");
                }
                return Step::done;
            }
            // Once the output has failed, nothing more can be written.
            if (render && cx.out.failed()) return Step::done;
            const uint32_t s = c.list[c.next_entry++];
            if (!take_section(doc, cx.run, s)) continue;
            // A word outside the dictionary abandons the call: the unfinished
            // line is dropped and no trailer is written.
            if constexpr (render) {
                c.rec = doc.record(s);
                if (!doc.words_of(c.rec, lw)) return Step::done;
            } else {
                if (!planning->read_section(doc, s, c.rec)) return Step::done;
                planning->text_bytes += c.rec.text.size();
            }
            c.auto_space = true;
            c.at = 0;
            c.in_text = true;
        }
        TextReading<render> reading{{}, cx, c, sub, lw, choices};
        // The text ends where the file does, whatever length it states.
        const uint32_t stopped = read_section_text(c.rec.text, c.at, reading);
        if (reading.nest) {
            c.at = stopped;
            return Step::nest;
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
void SectionDecoder::run(Context& cx, std::span<const uint16_t> sections, LinkChoices& choices, Planning* planning) {
    size_t depth = 0;
    auto push = [&](std::span<const uint16_t> list) {
        if (depth == calls_.size()) calls_.push_back(std::make_unique<Call>(*line_));
        calls_[depth++]->start(list, cx.style.margin, render);
    };
    push(sections);
    while (depth > 0) {
        if (advance<render>(cx, *calls_[depth - 1], sub_, *words_, choices, planning) == Step::nest) {
            if constexpr (!render) planning->calls.nested(calls_[depth - 1]->link_target);
            push(sub_);
        } else if (--depth > 0) {
            Call& c = *calls_[depth - 1];
            if constexpr (render) {
                c.outline.truncate(0);
                c.outline.pad_to(cx.style.margin.size() + static_cast<size_t>(c.indent));
            } else {
                planning->calls.returned(Resume{static_cast<uint32_t>(c.next_entry), c.at, c.nospace, c.indent});
            }
        }
    }
}

void SectionDecoder::write(Context& cx, std::span<const uint16_t> sections) {
    ChoicesOfTheRun choices;
    run<true>(cx, sections, choices, nullptr);
}

void SectionDecoder::plan(Context& cx, std::span<const uint16_t> sections, Planning& planning) {
    run<false>(cx, sections, planning.choices, &planning);
}

bool SectionDecoder::piece(Context& cx, std::span<const uint16_t> list, const Resume* from, bool after_text,
                           ReplayedChoices& choices) {
    if (calls_.empty()) calls_.push_back(std::make_unique<Call>(*line_));
    Call& c = *calls_[0];
    c.start(list, cx.style.margin, true);
    c.after_text = after_text;
    if (from) {
        // In the text of the entry before next_entry, just after a line end.
        c.next_entry = from->next_entry;
        c.at = from->at;
        c.nospace = from->nospace;
        c.indent = from->indent;
        c.in_text = true;
        c.rec = cx.doc.record(c.list[c.next_entry - 1]);
        c.outline.pad_to(cx.style.margin.size() + static_cast<size_t>(c.indent));
    }
    advance<true>(cx, c, sub_, *words_, choices, nullptr);
    return c.after_text;
}

}  // namespace ipf
