// The section decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "text/buffer.h"
#include "text/context.h"

namespace ipf {

struct SectionCall;

// Where a call goes on once a nested call has ended: what a call that only
// plans knows of it. Its line then holds the indentation and the margin
// alone, as after every line end.
struct Resume {
    uint32_t next_entry = 0;  // the next entry of its list
    uint32_t at = 0;          // the next byte of the text of the entry before
    bool nospace = false;     // inside a region whose spaces are as written
    int indent = 0;           // the indentation of its lines
};

// A section as a plan reads it: its record, and whether its word table
// names only words of the dictionary.
struct SectionAhead {
    SectionRecord rec;
    bool words_valid = false;
};

// Told of the nested calls that inline expansion makes, as they are planned.
class NestedCalls {
public:
    virtual ~NestedCalls() = default;
    // A call for the text of heading target begins.
    virtual void nested(uint32_t target) = 0;
    // The innermost nested call has ended; its caller goes on from at.
    virtual void returned(const Resume& at) = 0;
};

// Settles whether a link that inline expansion meets is followed: whether
// its target heading is still to be written.
class LinkChoices {
public:
    virtual ~LinkChoices() = default;
    virtual bool pending(const RunState& run, uint32_t heading) = 0;
};

// As the one-thread run settles it: by the run state.
class ChoicesOfTheRun final : public LinkChoices {
public:
    bool pending(const RunState& run, uint32_t heading) override { return run.heading_pending(heading); }
};

// By the run state, each choice noted in order: a plan's choices, for the
// rendering to replay.
class RecordedChoices final : public LinkChoices {
public:
    // Where the notes go from now on.
    void record_into(std::vector<uint8_t>& notes) { notes_ = &notes; }
    bool pending(const RunState& run, uint32_t heading) override {
        const bool p = run.heading_pending(heading);
        notes_->push_back(p ? 1 : 0);
        return p;
    }

private:
    std::vector<uint8_t>* notes_ = nullptr;
};

// By the notes that a plan recorded, read back in the same order.
class ReplayedChoices final : public LinkChoices {
public:
    explicit ReplayedChoices(const uint8_t* notes) : notes_(notes) {}
    bool pending(const RunState&, uint32_t) override { return notes_[next_++] != 0; }

private:
    const uint8_t* notes_;
    size_t next_ = 0;
};

// What the plan of a run reads and tells as it goes: its link choices, the
// nested calls, the encoded text it has read, and the sections read ahead.
struct Planning {
    explicit Planning(NestedCalls& c) : calls(c) {}
    RecordedChoices choices;
    NestedCalls& calls;
    uint64_t text_bytes = 0;
    // Every section's record and word-table check, read before the plan
    // began; empty, and they are read as the plan reaches them.
    std::span<const SectionAhead> ahead;

    // Reads the record of section s into rec, and says whether its word
    // table names only words of the dictionary.
    bool read_section(const Document& doc, uint32_t s, SectionRecord& rec) const;
};

// Writes the text of section lists. It keeps the state of its calls, and
// their buffers, from one list to the next, so that a run allocates them
// once rather than once per heading.
class SectionDecoder {
public:
    SectionDecoder();
    ~SectionDecoder();
    SectionDecoder(const SectionDecoder&) = delete;
    SectionDecoder& operator=(const SectionDecoder&) = delete;

    // Writes the text of the sections of a list, in order, then the final
    // flush and the trailer that the blank-line policy asks for. With
    // inline expansion on, the text of a linked heading is written right
    // after the line that holds the link.
    void write(Context& cx, std::span<const uint16_t> sections);

    // What write would do to the run state, and the expansions it would
    // make, without writing or building any text. Only a run that follows
    // links needs it: without them, which write comes when follows from the
    // range alone.
    void plan(Context& cx, std::span<const uint16_t> sections, Planning& planning);

    // Writes one piece of a call as write would, with the link choices that
    // a plan recorded instead of those the run state would give: from the
    // start of the list, or from where the call goes on after a nested
    // call, up to its next nested call or its end. after_text: whether the
    // last line written before the piece holds text (see flush_line);
    // returns the same at its end.
    bool piece(Context& cx, std::span<const uint16_t> list, const Resume* from, bool after_text,
               ReplayedChoices& choices);

private:
    // Renders, or with render false plans (and planning is then set).
    template <bool render>
    void run(Context& cx, std::span<const uint16_t> sections, LinkChoices& choices, Planning* planning);

    // calls_[0, depth) are the calls in progress, the outermost first;
    // those past them wait to be reused.
    std::vector<std::unique_ptr<SectionCall>> calls_;
    std::unique_ptr<Line> line_;  // the line that the innermost call builds
    std::vector<uint16_t> sub_;
    std::unique_ptr<SectionWords> words_;
};

}  // namespace ipf
