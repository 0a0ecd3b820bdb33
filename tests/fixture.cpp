/*
 * Builds small help files in memory as test input and runs ipf::convert on them. Text collects
 * words and raw bytes; HelpBuilder::section() turns them into a record with its own word table,
 * backed by one dictionary shared by the whole file. Sections, words and headings are numbered
 * from 0 in the order they are added, and a heading names its sections by the numbers that
 * section() returned. Nothing is laid out until bytes(), which joins the parts and then fills in
 * the header. The raw_ methods take ready bytes and check little beyond counts and sizes, so the
 * sample files at the end can also hold broken entries.
 */
#include "fixture.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "text/textout.h"

namespace fx {

namespace {

// Overwrites two bytes in place, low byte first, and never grows the string: the caller must have
// reserved at and at + 1 already.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
// Takes a Bytes so that callers can pass a braced list of bytes as well as a stored record.
void append(std::string& s, const Bytes& b) { s.append(b.begin(), b.end()); }

}  // namespace

// Splits at spaces only. A run of spaces, or one at either end, adds no empty word, because a
// piece is kept only when j > i.
Text& Text::w(std::string_view words) {
    size_t i = 0;
    while (i < words.size()) {
        size_t j = words.find(' ', i);
        if (j == std::string_view::npos) j = words.size();
        if (j > i) word(words.substr(i, j - i));
        i = j + 1;
    }
    return *this;
}

Text& Text::word(std::string_view word) {
    items.push_back({true, std::string(word), {}});
    return *this;
}

Text& Text::raw(const Bytes& bytes) {
    items.push_back({false, {}, bytes});
    return *this;
}

// Returns the existing index when the word was added here before, so equal words share one
// dictionary entry. The entry starts with a length byte that counts itself: "text" is stored as 5
// and four letters. That is why 254 bytes is the longest word, giving a length of 255.
uint16_t HelpBuilder::word(std::string_view w) {
    auto it = word_ids_.find(w);
    if (it != word_ids_.end()) return it->second;
    if (w.size() > 254) throw std::invalid_argument("word longer than 254 bytes");
    Bytes entry{static_cast<uint8_t>(w.size() + 1)};
    entry.insert(entry.end(), w.begin(), w.end());
    uint16_t id = raw_word(entry);
    word_ids_.emplace(std::string(w), id);
    return id;
}

// Adds an entry without recording it in word_ids_, so word() does not find an entry made directly
// through here and adds its own. The limit keeps both the last index and the count stored in the
// header within 16 bits.
uint16_t HelpBuilder::raw_word(const Bytes& entry) {
    if (dictionary_.size() >= 65535) throw std::length_error("dictionary full");
    dictionary_.push_back(entry);
    size_ += entry.size();
    return static_cast<uint16_t>(dictionary_.size() - 1);
}

// Replaces each word by its position in this section's own table, which maps that position to a
// dictionary index. "a b a" gives the table {a, b} and the text bytes 0, 1, 0. Raw items go into
// the text unchanged and take no place in the table.
uint16_t HelpBuilder::section(const Text& t) {
    Bytes text;
    std::vector<uint16_t> table;
    std::map<uint16_t, uint8_t> local;
    for (const auto& item : t.items) {
        if (!item.is_word) {
            text.insert(text.end(), item.bytes.begin(), item.bytes.end());
            continue;
        }
        uint16_t d = word(item.word);
        // The position is the table size before the word is added. A word seen earlier keeps its
        // first position, since emplace does not overwrite.
        auto [it, fresh] = local.emplace(d, static_cast<uint8_t>(table.size()));
        if (fresh) {
            // Positions therefore run from 0 to 249, and the byte values 250 to 255 never stand
            // for a word.
            if (table.size() >= 250) throw std::length_error("more than 250 words in one section");
            table.push_back(d);
        }
        text.push_back(it->second);
    }
    return raw_section(text, table);
}

// The record is five zero bytes, the word count, the text length in two bytes, the text, and then
// two bytes per word. The word indices are not compared with the dictionary, which lets a test
// store one that does not exist.
uint16_t HelpBuilder::raw_section(const Bytes& text, const std::vector<uint16_t>& words) {
    if (text.size() > 65535 || words.size() > 255) throw std::length_error("section too large");
    Bytes rec{0, 0, 0, 0, 0, static_cast<uint8_t>(words.size()), static_cast<uint8_t>(text.size()),
              static_cast<uint8_t>(text.size() >> 8)};
    rec.insert(rec.end(), text.begin(), text.end());
    for (uint16_t d : words) {
        rec.push_back(static_cast<uint8_t>(d));
        rec.push_back(static_cast<uint8_t>(d >> 8));
    }
    if (records_.size() >= 65535) throw std::length_error("too many sections");
    // The extra 4 bytes are the record's slot in the section offset table.
    size_ += rec.size() + 4;
    records_.push_back(std::move(rec));
    return static_cast<uint16_t>(records_.size() - 1);
}

// Byte 0 is the entry length, byte 1 holds the level in its low four bits and the child flag in
// the top bit, and byte 2 is the section count. The title has no length or terminator of its own;
// it fills the rest of the entry.
Bytes heading_entry(const Heading& h) {
    Bytes e{0, static_cast<uint8_t>((h.level & 0x0F) | (h.child ? 0x80 : 0)),
            static_cast<uint8_t>(h.sections.size())};
    for (uint16_t s : h.sections) {
        e.push_back(static_cast<uint8_t>(s));
        e.push_back(static_cast<uint8_t>(s >> 8));
    }
    e.insert(e.end(), h.title.begin(), h.title.end());
    // This also guards the section count cast to a byte above: two bytes per section after a
    // three-byte head allow at most 126 sections. The length can go into e[0] only now, when the
    // title is in.
    if (e.size() > 255) throw std::length_error("heading entry longer than 255 bytes");
    e[0] = static_cast<uint8_t>(e.size());
    return e;
}

void HelpBuilder::heading(unsigned level, std::string_view title, std::vector<uint16_t> sections, bool child) {
    heading(Heading{level, std::string(title), std::move(sections), child});
}

void HelpBuilder::heading(const Heading& h) { raw_heading(heading_entry(h)); }

// Stores the entry as given, so its length byte may disagree with its content.
void HelpBuilder::raw_heading(const Bytes& entry) {
    if (entries_.size() >= 65535) throw std::length_error("too many headings");
    entries_.push_back(entry);
    size_ += entry.size();
}

void HelpBuilder::book(std::string_view title, uint16_t code_page) {
    // The larger header and the country block are counted once, however often book() is called; a
    // later call replaces only the title and the code page.
    if (!full_header_) size_ += full_header_size - 78 + country_block_size;
    full_header_ = true;
    // The title starts at offset 107 of the 155-byte header, so 47 bytes leave one zero byte
    // behind it.
    book_title_ = std::string(title.substr(0, 47));
    code_page_ = code_page;
}

// The result is an offset within the picture area, not within the file. bytes() writes that area
// only when book() has been called, and puts its start at offset 78 of the header.
uint32_t HelpBuilder::picture(const Bytes& bytes) {
    const uint32_t at = static_cast<uint32_t>(pictures_.size());
    pictures_.insert(pictures_.end(), bytes.begin(), bytes.end());
    size_ += bytes.size();
    return at;
}

namespace {

// Writes codes most significant bit first.
struct BitWriter {
    Bytes out;
    // Zero means that the last byte is full or that there is none yet, so the next bit starts a
    // new byte.
    uint32_t used = 0;  // bits of the last byte
    // Codes are packed without gaps across bytes. Writing 256 with width 9 to an empty writer
    // gives 0x80 and 0x00, with one bit of the second byte used.
    void put(uint32_t code, uint32_t width) {
        for (uint32_t k = width; k-- > 0;) {
            if (used == 0) out.push_back(0);
            if (code >> k & 1) out.back() |= static_cast<uint8_t>(0x80 >> used);
            used = (used + 1) % 8;
        }
    }
};

}  // namespace

// Each code stands for the longest sequence already in the table. Code 256 clears the table, 257
// ends the data, and new sequences are numbered from 258. Three bytes of 97 give 97, 258, 257.
// Empty input gives just the end code. A clear_after other than zero forces a clear after that
// many codes.
Bytes lzw(const Bytes& in, uint32_t clear_after) {
    BitWriter w;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = 258, width = 9, emitted = 0;
    auto reset = [&] {
        table.clear();
        next = 258;
        width = 9;
        emitted = 0;
    };
    // Code of the sequence matched so far; -1 until the first byte has been read.
    int64_t current = -1;
    for (const uint8_t c : in) {
        if (current < 0) {
            current = c;
            continue;
        }
        const auto found = table.find({static_cast<uint32_t>(current), c});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        w.put(static_cast<uint32_t>(current), width);
        ++emitted;
        if (next < 4096) table[{static_cast<uint32_t>(current), c}] = next++;
        // Widens as soon as the next free number no longer fits: once entry 511 has been added,
        // next is 512 and the following code takes 10 bits. Whoever reads the data must switch at
        // the same point.
        if (next >= (1u << width) && width < 12) ++width;
        current = c;
        // The clear code goes out at the current width, before reset() returns it to 9. The byte
        // just read stays in current across the reset, so it is not lost and opens the first
        // sequence of the new table.
        if ((clear_after != 0 && emitted == clear_after) || next == 4096) {
            w.put(256, width);
            reset();
        }
    }
    if (current >= 0) w.put(static_cast<uint32_t>(current), width);
    w.put(257, width);
    return w.out;
}

// Wraps blocks that are already coded, so a test can supply its own. Every block is preceded by a
// two-byte size that counts the type byte as well as the data.
Bytes bitmap_of_blocks(const Bitmap& b, const std::vector<Block>& blocks, uint16_t block_bytes) {
    Bytes out{'b', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    auto put16 = [&](Bytes& to, uint32_t v) {
        to.push_back(static_cast<uint8_t>(v));
        to.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(out, b.width);
    put16(out, b.height);
    put16(out, 1);
    put16(out, b.bits);
    // The palette holds three bytes per colour, and they are written in reverse order.
    for (size_t k = 0; k + 2 < b.palette.size(); k += 3) {
        out.push_back(b.palette[k + 2]);
        out.push_back(b.palette[k + 1]);
        out.push_back(b.palette[k]);
    }
    Bytes data;
    for (const Block& block : blocks) {
        put16(data, static_cast<uint32_t>(block.coded.size()) + 1);
        data.push_back(block.type);
        data.insert(data.end(), block.coded.begin(), block.coded.end());
    }
    // Counts the two bytes of block_bytes that follow it plus all the blocks. Two uncoded blocks
    // of 8 bytes take 11 bytes each, so the total is 24.
    const uint32_t total = static_cast<uint32_t>(data.size()) + 2;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(total >> (8 * k)));
    put16(out, block_bytes);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Cuts the padded rows into pieces of block_bytes and codes each piece on its own, so no run and
// no LZW table carries over into the next block. block_bytes must be above zero, or the loop over
// the data would not advance.
Bytes bitmap_bytes(const Bitmap& b, const Coding& coding) {
    // The rows bottom-up, each padded to 4 bytes, blue before red.
    const size_t row = (size_t{b.width} * b.bits + 7) / 8, padded = (row + 3) / 4 * 4;
    Bytes data;
    for (size_t y = b.height; y-- > 0;) {
        Bytes r(b.rows.begin() + static_cast<ptrdiff_t>(row * y), b.rows.begin() + static_cast<ptrdiff_t>(row * (y + 1)));
        if (b.bits == 24)
            for (size_t x = 0; x + 2 < r.size(); x += 3) std::swap(r[x], r[x + 2]);
        r.resize(padded, 0);
        data.insert(data.end(), r.begin(), r.end());
    }
    std::vector<Block> blocks;
    for (size_t at = 0; at < data.size(); at += coding.block_bytes) {
        const Bytes part(data.begin() + static_cast<ptrdiff_t>(at),
                         data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), at + coding.block_bytes)));
        Bytes coded;
        if (coding.type == 2) {
            coded = lzw(part, coding.clear_after);
        } else if (coding.type == 1) {
            // Runs of a byte (short ones with one control byte, long ones
            // with a count), copies of the rest, a lone byte as a run of 1.
            for (size_t i = 0; i < part.size();) {
                // Finds the run at i, at most 65536 bytes long so that n - 1 fits in two bytes.
                // The bytes 5 5 5 7 8 become 2, 5 for the run and 0x81, 7, 8 for the copy.
                size_t n = 1;
                while (i + n < part.size() && part[i + n] == part[i] && n < 65536) ++n;
                if (n > 128) {
                    coded.insert(coded.end(), {0x80, part[i], static_cast<uint8_t>(n - 1), static_cast<uint8_t>((n - 1) >> 8)});
                } else if (n >= 3) {
                    coded.insert(coded.end(), {static_cast<uint8_t>(n - 1), part[i]});
                } else {
                    n = 1;
                    // The copy stops in front of three equal bytes, since those are shorter as a
                    // run. Two equal bytes stay in the copy.
                    while (i + n < part.size() && n < 128 && !(i + n + 2 < part.size() && part[i + n] == part[i + n + 1] &&
                                                                  part[i + n] == part[i + n + 2]))
                        ++n;
                    // A copy of one byte would get the control byte 0x7F + 1 = 0x80, which already
                    // marks a long run. Copies therefore use 0x81 to 0xFF, for 2 to 128 bytes.
                    if (n == 1) {
                        coded.insert(coded.end(), {0, part[i]});
                    } else {
                        coded.push_back(static_cast<uint8_t>(0x7F + n));
                        coded.insert(coded.end(), part.begin() + static_cast<ptrdiff_t>(i),
                                     part.begin() + static_cast<ptrdiff_t>(i + n));
                    }
                }
                i += n;
            }
        } else {
            coded = part;
        }
        blocks.push_back({coding.type, coded});
    }
    return bitmap_of_blocks(b, blocks, coding.block_bytes);
}

// Layout: 8 signature bytes, the header up to offset 78 (or, with a book's
// title and code page, the whole header of 155 bytes and a country block),
// the table of contents, the dictionary, the section offset table, the
// records (or, as most real books lie, the records and then the table).
std::string HelpBuilder::bytes() const {
    // The short header ends right after the dictionary offset, which takes bytes 74 to 77. The
    // fields from 78 on exist only after book().
    std::string s(full_header_ ? full_header_size : 78, '\0');
    s.replace(0, 3, "HSP");
    if (full_header_) {
        s.replace(107, book_title_.size(), book_title_);
        // The country block: one record of its size, type 0, the country
        // and the code page.
        put32(s, 83, static_cast<uint32_t>(s.size()));
        put16(s, 87, country_block_size);
        std::string record(country_block_size, '\0');
        put16(record, 0, country_block_size);
        put16(record, 6, 1);
        put16(record, 8, code_page_);
        s += record;
    }
    uint32_t toc_at = static_cast<uint32_t>(s.size());
    for (const auto& e : entries_) append(s, e);
    uint32_t toc_len = static_cast<uint32_t>(s.size()) - toc_at;
    uint32_t dict_at = static_cast<uint32_t>(s.size());
    for (const auto& w : dictionary_) append(s, w);
    uint32_t dict_len = static_cast<uint32_t>(s.size()) - dict_at;
    // Writes two parallel lists, first all the first numbers and then all the second ones, with
    // their count at offset 22 and their position at 24. It runs at most once, at the place chosen
    // by resources_after_dictionary.
    auto resource_table = [&] {
        put16(s, 22, static_cast<uint32_t>(resources.size()));
        put32(s, 24, static_cast<uint32_t>(s.size()));
        for (const auto& r : resources) append(s, {static_cast<uint8_t>(r.first), static_cast<uint8_t>(r.first >> 8)});
        for (const auto& r : resources) append(s, {static_cast<uint8_t>(r.second), static_cast<uint8_t>(r.second >> 8)});
    };
    if (full_header_ && resources_after_dictionary && !resources.empty()) resource_table();
    uint32_t index_at = static_cast<uint32_t>(s.size());
    // Reserves the table with zeros, because the record positions are known only after the records
    // have been appended. The loop below fills it in for both layouts; the offsets count from the
    // start of the file.
    if (!offsets_after_records) s.append(4 * records_.size(), '\0');
    std::vector<uint32_t> record_at;
    for (size_t i = 0; i < records_.size(); ++i) {
        record_at.push_back(static_cast<uint32_t>(s.size()));
        append(s, records_[i]);
    }
    if (offsets_after_records) {
        index_at = static_cast<uint32_t>(s.size());
        s.append(4 * records_.size(), '\0');
    }
    for (size_t i = 0; i < records_.size(); ++i) put32(s, index_at + 4 * i, record_at[i]);
    if (full_header_) {
        put32(s, 78, static_cast<uint32_t>(s.size()));
        append(s, pictures_);
        if (!resources.empty() && !resources_after_dictionary) {
            resource_table();
        }
        if (!index.empty()) {
            const size_t at = s.size();
            for (const IndexItem& e : index) {
                const bool keyed = !e.sort_key.empty();
                // The length leaves out the five bytes of the item's head. With a sort key it
                // counts the key's own length byte too: a text of 2 bytes and a key of 3 give 6.
                const size_t length = e.text.size() + (keyed ? 1 + e.sort_key.size() : 0);
                append(s, {static_cast<uint8_t>(length), static_cast<uint8_t>((e.sub ? 2 : 1) | (keyed ? 0x80 : 0)), 0,
                           static_cast<uint8_t>(e.heading), static_cast<uint8_t>(e.heading >> 8)});
                if (keyed) {
                    s += static_cast<char>(e.sort_key.size());
                    s += e.sort_key;
                }
                s += e.text;
            }
            put16(s, 34, static_cast<uint32_t>(index.size()));
            put32(s, 36, static_cast<uint32_t>(at));
            put32(s, 40, static_cast<uint32_t>(s.size() - at));
        }
        if (!fonts.empty()) {
            const size_t extended = s.size();
            // A block of 64 zero bytes is reserved first, since it holds the font count and the
            // position of the font entries that come after it.
            s.append(64, '\0');
            put32(s, 91, static_cast<uint32_t>(extended));
            put16(s, extended, static_cast<uint32_t>(fonts.size()));
            put32(s, extended + 2, static_cast<uint32_t>(s.size()));
            for (const std::string& f : fonts) {
                std::string entry(39, '\0');
                // Names are cut to 32 bytes; shorter ones keep their zero padding, and the entry
                // stays 39 bytes long.
                entry.replace(0, std::min<size_t>(f.size(), 32), f.substr(0, 32));
                s += entry;
            }
        }
    }
    // A stated_ value replaces only the number in the header; the content and its true position
    // stay as they are. That is how a test gets a header that contradicts its file.
    put16(s, 8, stated_heading_count.value_or(static_cast<uint32_t>(entries_.size())));
    put32(s, 10, stated_headings_at.value_or(toc_at));
    put32(s, 14, stated_headings_length.value_or(toc_len));
    put16(s, 62, stated_section_count.value_or(static_cast<uint32_t>(records_.size())));
    put32(s, 64, stated_section_offsets_at.value_or(index_at));
    put32(s, 68, stated_dictionary_length.value_or(dict_len));
    put16(s, 72, stated_dictionary_words.value_or(static_cast<uint32_t>(dictionary_.size())));
    put32(s, 74, stated_dictionary_at.value_or(dict_at));
    return s;
}

// Every line feed must follow a carriage return, and text that is not empty must end with the
// pair. The empty string passes; a carriage return alone inside the text is accepted.
bool crlf_only(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    return s.empty() || (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0);
}

// Mixes sound content with odd cases. Two sections are listed by more than one heading, and the
// last heading names section 999 although just four exist.
std::string sample_help_file() {
    HelpBuilder b;
    uint16_t s0 = b.section(Text("Some words of text").code(PARA).raw(margin(4)).w("an indented line")
                                .code(LINE).raw(margin(0)).raw(link(1)).w("see more").code(LINE));
    uint16_t s1 = b.section(Text("linked").code(TOGGLE).w("run together").code(TOGGLE)
                                .raw(nospace_on()).w("no spaces").raw(nospace_off()).code(SPACE)
                                .raw(line_break()).raw(link(0)).code(PARA));
    uint16_t s2 = b.section(Text("Glossary text").b({255, 0, 255, 1, 4, 255}));
    // The returned index is dropped, so no heading lists this section.
    b.section(Text("orphan words"));
    b.heading(1, "First", {s0}, true);
    b.heading(2, "Second", {s1, s0});
    b.heading(3, "Glossary", {s2});
    // The length byte 5 is right, but by the layout in heading_entry() the third byte, 0x42,
    // announces 66 sections where two bytes are left.
    b.raw_heading({0x05, 0x41, 0x42, 0x43, 0x44});
    b.heading(1, "Last", {s1, 999});
    return b.bytes();
}

std::string rich_pages() {
    HelpBuilder b;
    // Without this call bytes() would leave out the fonts, resources, index and pictures set
    // below.
    b.book("Rich");
    b.fonts = {"System Proportional", "Courier"};
    b.resources = {{10, 1}};
    b.index = {{"Main", false, 0}, {"sub", true, 1}};
    Bitmap bm{6, 4, 4, {}, {}};
    for (uint32_t k = 0; k < 16; ++k) bm.palette.insert(bm.palette.end(), {uint8_t(k * 16), uint8_t(k), uint8_t(255 - k)});
    for (uint32_t i = 0; i < 12; ++i) bm.rows.push_back(static_cast<uint8_t>(i * 37));
    std::vector<uint32_t> pictures;
    // The same 16 bytes of padded pixels in each of the three codings, split into two blocks of 8.
    for (uint8_t type = 0; type < 3; ++type) pictures.push_back(b.picture(bitmap_bytes(bm, {type, 8, 0})));
    Bytes damaged = bitmap_bytes(bm, {2, 0x8000, 0});
    // The sizes written inside the picture still count the three bytes removed here.
    damaged.erase(damaged.end() - 3, damaged.end());
    pictures.push_back(b.picture(damaged));
    b.heading(1, "First", {b.section(Text().raw(automatic_link(1)).raw(style(2)).w("bold").raw(link_words(1)).w("to")
                                         .code(LINE).w("two").raw(link_end()).raw(style(0)).raw(colour_phrase(1))
                                         .w("Phrase").raw(colour_phrase(0)).code(PARA).raw(font(1)).w("code")
                                         .raw(font(0)).raw(picture(pictures[0], 0x05)).w("a").raw(picture(pictures[1], 0x10))
                                         .w("b").raw(picture(pictures[2], 0x02)).raw(picture(pictures[3])).code(PARA)
                                         .w("TERM").raw(column(8)).w("meaning").raw(lines(4)).w("centred")
                                         .raw(lines_end()).raw(footnote_link(2)).w("note").raw(link_end())
                                         .raw(other_link(0x16, 10)).w("by number").raw(link_end()))});
    b.heading(2, "Second", {b.section(Text("second"))});
    b.heading(0, "", {b.section(Text("a footnote"))});
    return b.bytes();
}

// Copies the collected output and the fields the tests look at into one plain value, as the sink
// ends with this call.
Result run(const std::string& file, const ipf::Settings& settings, const ipf::Tuning& tuning) {
    ipf::StringSink sink;
    ipf::Result r = ipf::convert(reinterpret_cast<const uint8_t*>(file.data()), file.size(), settings, sink, tuning);
    return {sink.bytes, r.next, r.status, r.title, r.language};
}

// Twelve headings over shared, repeated and unlisted sections. The six chain sections are spread
// over the first eleven headings in turn, so several appear more than once.
std::string links_and_orphans() {
    HelpBuilder b;
    uint16_t empty = b.section(Text());
    std::vector<uint16_t> chain;
    for (int h = 0; h < 6; ++h)
        chain.push_back(b.section(Text("chain " + std::to_string(h)).raw(link(static_cast<uint16_t>(h + 5))).code(LINE)));
    uint16_t pending = b.section(Text("pending").raw(link(0)).code(LINE).w("still").raw(link(3, 1)).code(PARA));
    uint16_t glossary = b.section(Text("see").raw(link(12)).code(LINE).raw(link(999)).code(LINE));
    // Its second word index, 60000, lies far beyond the few words in the dictionary.
    uint16_t bad = b.raw_section({0}, {b.word("x"), 60000});
    // Past the bad section: a link that the abandoned list never reaches,
    // in a section that is then an orphan.
    uint16_t behind_bad = b.section(Text("behind").raw(link(10)).code(LINE));
    uint16_t orphan = b.section(Text("orphan links").raw(link(11)).code(PARA));
    b.section(Text("plain orphan").raw(margin(3)).w("indented").code(LINE));
    (void)orphan;
    const unsigned levels[] = {1, 2, 3, 2, 3, 4, 3, 1, 2, 2, 1};
    for (int h = 0; h < 11; ++h) {
        std::vector<uint16_t> list{chain[static_cast<size_t>(h % 6)]};
        // These two headings replace the default list; this one names the same section twice.
        if (h == 2) list = {pending, chain[1], pending};
        if (h == 4) list = {glossary, bad, behind_bad, chain[2]};
        list.push_back(empty);
        std::string title = "H";
        title += std::to_string(h + 1);
        // The child flag follows the heading's number, not the levels: the second heading has none
        // although the next one is a level deeper.
        b.heading(levels[h], title, list, h % 3 == 0);
    }
    b.heading(1, "Glossary", {b.section(Text("terms")), empty});
    return b.bytes();
}

std::string resumed_state() {
    HelpBuilder b;
    uint16_t empty = b.section(Text());
    uint16_t target = b.section(Text("linked text").code(LINE));
    // The margin is set before the first line and put back after the second, so the link falls
    // while it is in force.
    uint16_t indented = b.section(Text().raw(margin(4)).w("item one").raw(link(1)).code(LINE)
                                      .w("item two").code(LINE).raw(margin(0)).w("after").code(PARA));
    uint16_t joined = b.section(Text().raw(nospace_on()).w("a").raw(link(3)).code(LINE).w("b c")
                                    .raw(nospace_off()).w("d e").code(LINE));
    uint16_t other = b.section(Text("other text").code(LINE));
    b.heading(1, "Indented", {indented, empty});
    b.heading(2, "Target", {target, empty});
    b.heading(1, "Joined", {joined, empty});
    b.heading(2, "Other", {other, empty});
    // Behind the section at the bound, a link that the list never reaches:
    // its target is written in its own turn.
    uint16_t behind = b.section(Text("behind").raw(link(5)).code(LINE));
    const uint16_t x = b.word("x");
    // The word count is the first index that does not exist, one past the last word. It has to be
    // taken after every other word is in: a section with a new word added later would make this
    // index valid. Heading titles do not go into the dictionary, so the calls below leave it
    // alone.
    const uint16_t bound = b.raw_section({0}, {x, static_cast<uint16_t>(b.word_count())});
    b.heading(1, "At the bound", {bound, behind, empty});
    b.heading(1, "Last", {other, empty});
    return b.bytes();
}


}  // namespace fx
