#include "helpfile/helpfile.h"

#include <cstring>

namespace ipf {

Header read_header(ByteView file) {
    Header h;
    h.no_of_heads = file.u16(8);
    h.start_of_heads = file.u32(10);
    h.length_of_heads = file.u32(14);
    h.no_of_sections = file.u16(62);
    h.section_index = file.u32(64);
    h.length_of_words = file.u32(68);
    h.no_of_words = file.u16(72);
    h.start_of_words = file.u32(74);
    return h;
}

// The tables are views into the file's bytes, never copies: a length field
// that claims more than the file holds costs nothing, and what it claims
// beyond the file reads as 0. Only the per-heading and per-section tables
// are allocated, and those are bounded by their 16-bit counts.
HelpFile::HelpFile(ByteView bytes)
    : file(bytes),
      hdr(read_header(bytes)),
      heads(bytes.sub(hdr.start_of_heads, hdr.length_of_heads)),
      headadd(hdr.no_of_heads + 1, 0),
      headdone(hdr.no_of_heads + 1, 0),
      sects(hdr.no_of_sections + 1, 0) {
    // The walk trusts the length bytes alone: an entry length of 0 halts
    // it, so every later heading gets the same entry.
    uint32_t kk = 0;
    for (uint32_t h = 0; h < hdr.no_of_heads; ++h) {
        headdone[h] = 1;
        headadd[h] = kk;
        kk += heads.u8(kk);
    }
    for (uint32_t s = 0; s < hdr.no_of_sections; ++s) sects[s] = 1;
}

void HelpFile::load_dictionary() {
    mmarr = file.sub(hdr.start_of_words, hdr.length_of_words);
    wordp.assign(hdr.no_of_words, Word{});
    lexicon.clear();
    lexicon.reserve(mmarr.size() + hdr.no_of_words + lexicon_pad);
    uint32_t k = 0;
    for (uint32_t w = 0; w < hdr.no_of_words; ++w) {
        uint32_t len = mmarr.u8(k);
        // A word's characters end at its first zero byte, and at the end of
        // the dictionary, past which everything reads as 0. Words lie back
        // to back, so their characters add up to no more than the dictionary.
        uint64_t off = uint64_t{k} + 1;
        uint64_t chars = len > 1 ? len - 1 : 0;
        uint64_t room = off < mmarr.size() ? mmarr.size() - off : 0;
        if (chars > room) chars = room;
        const char* p = reinterpret_cast<const char*>(mmarr.data()) + (chars > 0 ? off : 0);
        if (chars > 0) {
            if (const void* zero = std::memchr(p, 0, chars)) chars = static_cast<const char*>(zero) - p;
        }
        wordp[w] = {static_cast<uint32_t>(lexicon.size()), static_cast<uint32_t>(chars)};
        lexicon.insert(lexicon.end(), p, p + chars);
        lexicon.push_back(' ');
        k += len;
    }
    lexicon.resize(lexicon.size() + lexicon_pad, '\0');
    words_hold_lf = std::memchr(lexicon.data(), '\n', lexicon.size()) != nullptr;
}

HeadingEntry HelpFile::decode_entry(uint32_t h) const {
    HeadingEntry e;
    uint64_t headpos = headadd[h];
    unsigned hdln = heads.u8(headpos);
    e.flags = heads.u8(headpos + 1);
    unsigned count = heads.u8(headpos + 2);

    // getstr: the entry after its length byte; index i is E[i + 1].
    std::array<uint8_t, 256> getstr{};
    unsigned n = hdln > 0 ? hdln - 1 : 0;
    for (unsigned i = 0; i < n; ++i) getstr[i] = heads.u8(headpos + 1 + i);

    // The section numbers end at the entry's last byte below 0x20; the
    // title is what follows it.
    int last = -1;
    for (unsigned i = 0; i < n; ++i)
        if (getstr[i] < 0x20) last = static_cast<int>(i);
    // With no such byte, or a section list that would begin before E[1],
    // the entry yields no sections and an empty title.
    if (last < 0 || static_cast<unsigned>(last) + 1 < 2 * count) return e;

    unsigned dhd = static_cast<unsigned>(last) + 1 - 2 * count;
    e.numsect = count;
    for (unsigned k = 0; k < count; ++k)
        e.sections[k] = static_cast<uint16_t>(getstr[dhd + 2 * k] | getstr[dhd + 2 * k + 1] << 8);
    e.title_len = n - (static_cast<unsigned>(last) + 1);
    std::memcpy(e.title.data(), getstr.data() + last + 1, e.title_len);
    return e;
}

bool HelpFile::read_section(uint32_t s, SectionRecord& rec, SectionWords& words) {
    // Marked before anything is read: a section whose reading is abandoned
    // still counts as written.
    sects[s] = 0;
    rec = SectionRecord{};
    words.count = 0;
    // An offset entry or a record head that the file cuts short gives an
    // empty section: its zero-filled bytes would point every such section
    // at the start of the file, whose bytes are no section at all.
    const uint64_t entry = uint64_t{hdr.section_index} + 4 * uint64_t{s};
    if (entry + 4 > file.size()) return true;
    const uint64_t at = file.u32(entry);
    if (at + 8 > file.size()) return true;
    rec.sectwdno = file.u8(at + 5);
    rec.lenortable = file.u16(at + 6);
    rec.text = file.sub(at + 8, rec.lenortable);
    rec.words_at = at + 8 + rec.lenortable;
    // Every entry is tested, also those past the 250 that references reach.
    words.count = SectionWords::reachable(rec.sectwdno);
    for (uint32_t j = 0; j < rec.sectwdno; ++j) {
        const uint32_t d = file.u16(rec.words_at + 2 * uint64_t{j});
        if (d >= hdr.no_of_words) {
            words.count = 0;
            return false;
        }
        if (j < words.count) words.word[j] = wordp[d];
    }
    return true;
}

void HelpFile::resolve_words(const SectionRecord& rec, SectionWords& words) const {
    words.count = SectionWords::reachable(rec.sectwdno);
    for (uint32_t j = 0; j < words.count; ++j) words.word[j] = wordp[file.u16(rec.words_at + 2 * uint64_t{j})];
}

}  // namespace ipf
