#include "helpfile/helpfile.h"

#include <cstring>

#include "helpfile/section_reader.h"

namespace ipf {

Header read_header(ByteView file) {
    Header h;
    h.heading_count = file.u16(8);
    h.headings_at = file.u32(10);
    h.headings_length = file.u32(14);
    h.section_count = file.u16(62);
    h.section_offsets_at = file.u32(64);
    h.dictionary_length = file.u32(68);
    h.dictionary_words = file.u16(72);
    h.dictionary_at = file.u32(74);
    return h;
}

bool has_full_header(ByteView file) {
    constexpr uint32_t full = 155;
    const Header h = read_header(file);
    return file.size() >= full && h.headings_at >= full && h.section_offsets_at >= full && h.dictionary_at >= full;
}

std::string_view book_title(ByteView file) {
    if (!has_full_header(file)) return {};
    const ByteView field = file.sub(107, 48);
    size_t len = 0;
    while (len < field.size() && field.u8(len) != 0) ++len;
    return {reinterpret_cast<const char*>(field.data()), len};
}

namespace {

// Where the country block's first record is: one of 10 bytes or more, of
// type 0. 0 when there is none.
uint32_t country_record(ByteView file) {
    if (!has_full_header(file)) return 0;
    const uint32_t at = file.u32(83);
    if (at == 0 || file.u16(at) < 10 || file.u8(uint64_t{at} + 2) != 0) return 0;
    return at;
}

}  // namespace

uint32_t stated_code_page(ByteView file) {
    const uint32_t at = country_record(file);
    return at == 0 ? 0 : file.u16(uint64_t{at} + 8);
}

uint32_t stated_country(ByteView file) {
    const uint32_t at = country_record(file);
    return at == 0 ? 0 : file.u16(uint64_t{at} + 6);
}

namespace {

// A word's characters end at its first zero byte, and at the end of the
// dictionary, past which everything reads as 0. Words lie back to back, so
// their characters add up to no more than the dictionary.
Dictionary load_dictionary(ByteView dictionary_bytes, uint32_t dictionary_words) {
    Dictionary d;
    d.wordp.assign(dictionary_words, Word{});
    d.lexicon.reserve(dictionary_bytes.size() + dictionary_words + Dictionary::lexicon_pad);
    uint32_t k = 0;
    for (uint32_t w = 0; w < dictionary_words; ++w) {
        uint32_t len = dictionary_bytes.u8(k);
        uint64_t off = uint64_t{k} + 1;
        uint64_t chars = len > 1 ? len - 1 : 0;
        uint64_t room = off < dictionary_bytes.size() ? dictionary_bytes.size() - off : 0;
        if (chars > room) chars = room;
        const char* p = reinterpret_cast<const char*>(dictionary_bytes.data()) + (chars > 0 ? off : 0);
        if (chars > 0) {
            if (const void* zero = std::memchr(p, 0, static_cast<size_t>(chars)))
                chars = static_cast<uint64_t>(static_cast<const char*>(zero) - p);
        }
        d.wordp[w] = {static_cast<uint32_t>(d.lexicon.size()), static_cast<uint32_t>(chars)};
        d.lexicon.insert(d.lexicon.end(), p, p + chars);
        d.lexicon.push_back(' ');
        k += len;
    }
    d.lexicon.resize(d.lexicon.size() + Dictionary::lexicon_pad, '\0');
    d.words_hold_lf = std::memchr(d.lexicon.data(), '\n', d.lexicon.size()) != nullptr;
    return d;
}

}  // namespace

// The tables are views into the file's bytes, never copies: a length field
// that claims more than the file holds costs nothing, and what it claims
// beyond the file reads as 0. Only the per-heading tables and the
// dictionary's index are allocated, and those are bounded by their 16-bit
// counts.
Document::Document(ByteView bytes, bool recover)
    : file(bytes),
      hdr(read_header(bytes)),
      heading_table(bytes.sub(hdr.headings_at, hdr.headings_length)),
      heading_offsets(hdr.heading_count + 1, 0),
      dictionary_bytes(bytes.sub(hdr.dictionary_at, hdr.dictionary_length)),
      dict(load_dictionary(dictionary_bytes, hdr.dictionary_words)) {
    // The walk trusts the length bytes alone: an entry length of 0 halts
    // it, so every later heading gets the same entry.
    uint32_t kk = 0;
    for (uint32_t h = 0; h < hdr.heading_count; ++h) {
        heading_offsets[h] = kk;
        kk += heading_table.u8(kk);
    }
    found_.from = hdr.section_count;
    if (recover) found_ = find_cut_records(*this);
}

RunState::RunState(const Document& doc)
    : headings_left(doc.hdr.heading_count + 1, 1), sections_left(doc.hdr.section_count + 1, 1) {
    headings_left.back() = 0;
    sections_left.back() = 0;
}

HeadingEntry Document::decode_entry(uint32_t h) const {
    HeadingEntry e;
    uint64_t headpos = heading_offsets[h];
    unsigned hdln = heading_table.u8(headpos);
    e.flags = heading_table.u8(headpos + 1);
    unsigned count = heading_table.u8(headpos + 2);

    // getstr: the entry after its length byte; index i is E[i + 1].
    std::array<uint8_t, 256> getstr;  // the first n are set
    const unsigned n = hdln > 0 ? hdln - 1 : 0;
    const ByteView held = heading_table.sub(headpos + 1, n);
    if (held.size() > 0) std::memcpy(getstr.data(), held.data(), held.size());
    std::memset(getstr.data() + held.size(), 0, n - held.size());

    // The section numbers end at the entry's last byte below 0x20; the
    // title is what follows it.
    int last = static_cast<int>(n) - 1;
    while (last >= 0 && getstr[static_cast<unsigned>(last)] >= 0x20) --last;
    // With no such byte, or a section list that would begin before E[1],
    // the entry yields no sections and an empty title.
    if (last < 0 || static_cast<unsigned>(last) + 1 < 2 * count) return e;

    unsigned dhd = static_cast<unsigned>(last) + 1 - 2 * count;
    e.section_count = count;
    for (unsigned k = 0; k < count; ++k)
        e.sections[k] = static_cast<uint16_t>(getstr[dhd + 2 * k] | getstr[dhd + 2 * k + 1] << 8);
    e.title_len = n - (static_cast<unsigned>(last) + 1);
    std::memcpy(e.title.data(), getstr.data() + last + 1, e.title_len);
    return e;
}

namespace {

// The record whose head is at `at`; empty when the file cuts its head
// short.
SectionRecord record_at(ByteView file, uint64_t at) {
    SectionRecord rec;
    if (at + 8 > file.size()) return rec;
    rec.word_count = file.u8(at + 5);
    rec.stated_length = file.u16(at + 6);
    rec.text = file.sub(at + 8, rec.stated_length);
    rec.words_at = at + 8 + rec.stated_length;
    return rec;
}

// Whether every word reference of a section's text names an entry of its
// word table of `count` entries.
struct WordReferencesFit : EscapeConsumer {
    uint32_t count = 0;
    bool fit = true;
    uint32_t words(const uint8_t* text, uint32_t i, uint32_t end) {
        for (; i < end && text[i] < code::first_code; ++i) fit = fit && text[i] < count;
        return i;
    }
};

}  // namespace

SectionRecord read_record(ByteView file, const Header& hdr, uint32_t s) {
    // An offset entry that the file cuts short gives an empty section: its
    // zero-filled bytes would point every such section at the start of the
    // file, whose bytes are no section at all. Text that runs past the end
    // of the file ends there.
    const uint64_t entry = uint64_t{hdr.section_offsets_at} + 4 * uint64_t{s};
    if (entry + 4 > file.size()) return {};
    return record_at(file, file.u32(entry));
}

FoundRecords find_cut_records(const Document& doc) {
    const ByteView file = doc.file;
    const Header& hdr = doc.hdr;
    FoundRecords found;
    const uint64_t table = hdr.section_offsets_at;
    const uint64_t entries = table >= file.size() ? 0 : (file.size() - table) / 4;
    found.from = static_cast<uint32_t>(entries < hdr.section_count ? entries : hdr.section_count);
    const uint64_t dictionary_end = uint64_t{hdr.dictionary_at} + hdr.dictionary_length;
    if (found.from == hdr.section_count || dictionary_end > file.size()) return found;
    // Where the first record to find begins: after the last record whose
    // entry remains, or after the dictionary and the resource and name
    // tables (a count of 16 bits, an offset of 32, and two numbers of 16
    // bits an entry) that lie right behind it.
    uint64_t at = dictionary_end;
    if (found.from > 0) {
        const SectionRecord last = record_at(file, file.u32(table + 4 * (uint64_t{found.from} - 1)));
        if (last.text.size() < last.stated_length) return found;
        at = last.words_at + 2 * uint64_t{last.word_count};
    } else {
        for (bool moved = true; moved;) {
            moved = false;
            for (const uint64_t count_at : {22u, 28u}) {
                const uint64_t count = file.u16(count_at);
                if (count > 0 && file.u32(count_at + 2) == at) {
                    at += 4 * count;
                    moved = true;
                }
            }
        }
    }
    // The records that hold together, one after the other; none runs into
    // the part of the table that remains.
    const uint64_t end = table > at && table < file.size() ? table : file.size();
    for (uint32_t s = found.from; s < hdr.section_count && at <= 0xFFFFFFFFu; ++s) {
        const SectionRecord rec = record_at(file, at);
        const uint64_t next = rec.words_at + 2 * uint64_t{rec.word_count};
        if (rec.words_at == 0 || next > end || !doc.words_valid(rec)) break;
        WordReferencesFit references;
        references.count = rec.word_count;
        read_section_text(rec.text, 0, references);
        if (!references.fit) break;
        found.offsets.push_back(static_cast<uint32_t>(at));
        at = next;
    }
    return found;
}

SectionRecord Document::record(uint32_t s) const {
    if (s < found_.from) return read_record(file, hdr, s);
    const uint32_t k = s - found_.from;
    return k < found_.offsets.size() ? record_at(file, found_.offsets[k]) : SectionRecord{};
}

bool Document::words_valid(const SectionRecord& rec) const {
    return file.u16s(rec.words_at, rec.word_count).all_below(hdr.dictionary_words);
}

// Gives take(j, d) the dictionary number d of each entry j that a word
// reference can name, and returns whether every entry names a word of the
// dictionary; count is the number of entries given. Only the entries that
// the file holds in full exist; those past its end are missing, are not
// tested, and name no word.
template <class Take>
bool Document::each_word(const SectionRecord& rec, uint32_t& count, Take&& take) const {
    const ByteView::U16s entries = file.u16s(rec.words_at, rec.word_count);
    count = 0;
    // Every entry present is tested, also those past the 250 that
    // references reach.
    if (!entries.all_below(hdr.dictionary_words)) return false;
    const uint32_t reach = entries.size() < SectionWords::max ? entries.size() : SectionWords::max;
    for (uint32_t j = 0; j < reach; ++j) take(j, entries[j]);
    count = reach;
    return true;
}

bool Document::words_of(const SectionRecord& rec, SectionWords& words) const {
    return each_word(rec, words.count, [&](uint32_t j, uint32_t d) { words.word[j] = dict.wordp[d]; });
}

bool Document::word_numbers_of(const SectionRecord& rec, SectionWordNumbers& words) const {
    return each_word(rec, words.count, [&](uint32_t j, uint32_t d) { words.number[j] = static_cast<uint16_t>(d); });
}

}  // namespace ipf
