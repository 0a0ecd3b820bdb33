/*
 * Builds a ZIP archive front to back, handing each piece to a sink as soon as it is ready. Each
 * add compresses one member where that helps, writes its local header and body, and remembers an
 * entry with its offset. The closing finish turns those entries into the central directory, so it
 * must come once, after the last add. One failure sticks: later adds and finish then return false
 * and write nothing.
 */
#include "markup/zip.h"

#include <libdeflate.h>

#include <new>

#include "markup/png.h"
#include "text/utf8.h"

namespace ipf {

namespace {

constexpr uint16_t stored = 0, deflated = 8;
// Month and day count from 1, so the earliest date is 33, not 0.
constexpr uint16_t first_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, 00:00
// The largest value of the format's 32-bit size and offset fields; no ZIP64 records are written.
constexpr uint64_t most_bytes = 0xFFFFFFFFu;

// A name of characters past ASCII, all of them UTF-8, is marked as such
// (general purpose bit 11); any other is left unmarked.
constexpr uint16_t utf8_flag = 0x0800;
// False for a purely ASCII name too, which needs no mark; a single malformed sequence leaves the
// whole name unmarked.
bool utf8_name(std::string_view name) {
    bool past_ascii = false;
    for (size_t k = 0; k < name.size();) {
        if (static_cast<unsigned char>(name[k]) < 0x80) {
            ++k;
            continue;
        }
        const size_t n = utf8_length(name, k);
        if (n == 0) return false;
        past_ascii = true;
        k += n;
    }
    return past_ascii;
}

// Low byte first on any machine: put32 of 0x04034B50 gives the bytes 50 4B 03 04.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

}  // namespace

ZipDeflater::ZipDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (!compressor_) throw std::bad_alloc();
}

ZipDeflater::~ZipDeflater() { libdeflate_free_compressor(compressor_); }

// The early return leaves old contents in to.bytes, so they count only when to.deflated is set.
void ZipDeflater::deflate(const char* data, size_t size, bool store, ZipData& to) {
    to.crc = crc32_of(data, size);
    to.size = size;
    to.deflated = false;
    if (store || size == 0 || size > most_bytes) return;
    to.bytes.resize(libdeflate_deflate_compress_bound(compressor_, size));
    const size_t made = libdeflate_deflate_compress(compressor_, data, size, to.bytes.data(), to.bytes.size());
    // Zero means that compression failed. A result no smaller than the input is dropped as well:
    // 100 bytes that deflate to 100 are stored.
    to.deflated = made > 0 && made < size;
    to.bytes.resize(to.deflated ? made : 0);
}

bool ZipWriter::put(const char* data, size_t size) {
    if (failed_) return false;
    if (size > 0 && !sink_.write(data, size)) failed_ = true;
    written_ += size;
    return !failed_;
}

bool ZipWriter::add(std::string_view name, const char* data, size_t size, bool store) {
    if (size > most_bytes) return failed_ = true, false;
    deflater_.deflate(data, size, store, made_);
    return add(name, data, made_);
}

// The data must be the bytes that made was computed from: they are the body when it is not
// deflated, under made's checksum.
bool ZipWriter::add(std::string_view name, const char* data, const ZipData& made) {
    if (failed_ || entries_.size() >= 0xFFFF || name.size() > 0xFFFF || made.size > most_bytes)
        return failed_ = true, false;
    const char* body = made.deflated ? made.bytes.data() : data;
    const size_t body_size = made.deflated ? made.bytes.size() : static_cast<size_t>(made.size);  // below 4 GiB
    const uint16_t method = made.deflated ? deflated : stored;
    // 30 is the local header's fixed length. A first member "a.txt" with a 10-byte body takes 30 +
    // 5 + 10 = 45 bytes, so the next begins at 45. The check also keeps the narrowing casts below
    // lossless.
    if (written_ + 30 + name.size() + body_size > most_bytes) return failed_ = true, false;
    const Entry e{std::string(name), made.crc, static_cast<uint32_t>(body_size), static_cast<uint32_t>(made.size),
                  static_cast<uint32_t>(written_), method, utf8_name(name) ? utf8_flag : uint16_t{0}};
    header_.clear();
    put32(header_, 0x04034B50);
    put16(header_, method == deflated ? 20 : 10);  // the version that reads it
    put16(header_, e.flags);
    put16(header_, method);
    put16(header_, 0);  // time
    put16(header_, first_date);
    put32(header_, e.crc);
    put32(header_, e.compressed);
    put32(header_, e.size);
    put16(header_, static_cast<uint32_t>(name.size()));
    put16(header_, 0);  // no extra field
    header_ += name;
    entries_.push_back(e);
    return put(header_.data(), header_.size()) && put(body, body_size);
}

bool ZipWriter::finish() {
    if (failed_) return false;
    const uint64_t directory_at = written_;
    std::string directory;
    for (const Entry& e : entries_) {
        put32(directory, 0x02014B50);
        put16(directory, 20);  // made by: version 2.0, MS-DOS attributes
        put16(directory, e.method == deflated ? 20 : 10);
        put16(directory, e.flags);
        put16(directory, e.method);
        put16(directory, 0);
        put16(directory, first_date);
        put32(directory, e.crc);
        put32(directory, e.compressed);
        put32(directory, e.size);
        put16(directory, static_cast<uint32_t>(e.name.size()));
        put16(directory, 0);  // extra field
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, e.at);
        directory += e.name;
    }
    // 22 is the length of the end record without a comment.
    if (directory_at + directory.size() + 22 > most_bytes) return failed_ = true, false;
    // Taken before the end record joins the same string, since the size must cover the entries
    // alone.
    const auto directory_size = static_cast<uint32_t>(directory.size());
    put32(directory, 0x06054B50);
    put16(directory, 0);  // this disk
    put16(directory, 0);  // the directory's disk
    put16(directory, static_cast<uint32_t>(entries_.size()));
    put16(directory, static_cast<uint32_t>(entries_.size()));
    put32(directory, directory_size);
    put32(directory, static_cast<uint32_t>(directory_at));
    put16(directory, 0);  // no comment
    return put(directory.data(), directory.size());
}

}  // namespace ipf
