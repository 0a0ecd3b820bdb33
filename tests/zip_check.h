// Reads a zip file as both kinds of reader do: through its central
// directory, and as a stream of local headers from the start. Every field
// that both record must agree, the end record must count what the
// directory holds, the entries must lie back to back, and each entry's
// data must inflate (or be stored) to its size and CRC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <libdeflate.h>

namespace zipcheck {

// The data stay empty when the local header is absent, the data run past the directory's start, or
// the method is neither 0 nor 8.
struct Entry {
    std::string name;
    uint16_t method = 0;
    std::string data;  // as it reads back
};

// Entries come in the directory's order, and one with problems is still listed, so a test should
// look at problems before it relies on the contents.
struct Zip {
    std::vector<Entry> entries;
    std::vector<std::string> problems;  // empty when every check holds
};

// Little-endian, as zip stores its numbers: the bytes 50 4B read as 0x4B50. A read past the end
// gives 0, so a file cut short shows up as a field that does not match.
inline uint32_t u16(const std::string& z, uint64_t at) {
    return at + 2 > z.size() ? 0 : uint32_t{static_cast<uint8_t>(z[at])} | uint32_t{static_cast<uint8_t>(z[at + 1])} << 8;
}
inline uint32_t u32(const std::string& z, uint64_t at) { return u16(z, at) | u16(z, at + 2) << 16; }

// Finds the end record, walks the directory from it, and follows each directory entry to its local
// header and data. Most problems are noted and the walk goes on; it stops early only where the
// next position cannot be known.
inline Zip read(const std::string& z) {
    Zip r;
    auto problem = [&](const std::string& what) { r.problems.push_back(what); };
    // The end record, with no comment after it.
    if (z.size() < 22 || u32(z, z.size() - 22) != 0x06054B50) {
        problem("no end record at the end");
        return r;
    }
    const uint64_t end = z.size() - 22;
    if (u16(z, end + 4) != 0 || u16(z, end + 6) != 0) problem("the end record names another disk");
    const uint32_t on_disk = u16(z, end + 8), total = u16(z, end + 10);
    const uint32_t directory_size = u32(z, end + 12), directory_at = u32(z, end + 16);
    if (on_disk != total) problem("entries on this disk " + std::to_string(on_disk) + ", in all " + std::to_string(total));
    // The sum is made in 64 bits because two 32-bit fields could wrap round and match by chance.
    if (uint64_t{directory_at} + directory_size != end) problem("the directory does not end where the end record begins");
    // The first local header must be at byte 0; after that, local_expected holds the end of the
    // last entry's data.
    uint64_t at = directory_at, local_expected = 0;
    // The loop is bounded by position and not by the recorded count, which leaves that count to be
    // tested at the end.
    while (at < end) {
        if (u32(z, at) != 0x02014B50) {
            problem("a directory entry without its signature at " + std::to_string(at));
            return r;
        }
        const uint32_t needs = u16(z, at + 6), flags = u16(z, at + 8), method = u16(z, at + 10);
        const uint32_t time = u16(z, at + 12), date = u16(z, at + 14), crc = u32(z, at + 16);
        const uint32_t compressed = u32(z, at + 20), size = u32(z, at + 24), name_len = u16(z, at + 28);
        const uint32_t extra = u16(z, at + 30), comment = u16(z, at + 32), local = u32(z, at + 42);
        Entry e;
        e.name = z.substr(at + 46, name_len);
        e.method = static_cast<uint16_t>(method);
        // Moves on before the checks, so each continue below goes to the next directory entry. The
        // fixed part is 46 bytes.
        at += 46 + name_len + extra + comment;
        // The local header, where the directory says and where the entry
        // before ended.
        if (local != local_expected) problem(e.name + ": its local header is not where the entry before ended");
        if (u32(z, local) != 0x04034B50) {
            problem(e.name + ": no local header where the directory says");
            r.entries.push_back(e);
            continue;
        }
        const uint32_t local_name_len = u16(z, local + 26), local_extra = u16(z, local + 28);
        // The same fields sit two bytes earlier in a local header, up to the CRC and sizes. Those
        // must be filled in here too: an entry that leaves them zero and writes them after its
        // data is reported.
        if (u16(z, local + 4) != needs || u16(z, local + 6) != flags || u16(z, local + 8) != method ||
            u16(z, local + 10) != time || u16(z, local + 12) != date || u32(z, local + 14) != crc ||
            u32(z, local + 18) != compressed || u32(z, local + 22) != size ||
            z.substr(local + 30, local_name_len) != e.name)
            problem(e.name + ": its local header and its directory entry differ");
        // The local header's own lengths are used, as its extra field may differ from the
        // directory's. With a header at 0, a five-byte name and no extra field, the data begin at
        // 35; ten bytes of them put the next header at 45.
        const uint64_t data_at = uint64_t{local} + 30 + local_name_len + local_extra;
        local_expected = data_at + compressed;
        if (local_expected > directory_at) {
            problem(e.name + ": its data pass the directory's start");
            r.entries.push_back(e);
            continue;
        }
        const std::string stored = z.substr(data_at, compressed);
        if (method == 0) {
            if (compressed != size) problem(e.name + ": stored, but its two sizes differ");
            // Version 10 stands for 1.0, enough for stored data; deflate needs 2.0, written as 20.
            if (needs != 10) problem(e.name + ": stored, but needs version " + std::to_string(needs));
            e.data = stored;
        } else if (method == 8) {
            if (needs != 20) problem(e.name + ": deflated, but needs version " + std::to_string(needs));
            e.data.resize(size);
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            // Passing &got lets libdeflate succeed with less output than the buffer holds, so the
            // length has to be compared as well.
            size_t got = 0;
            if (libdeflate_deflate_decompress(d, stored.data(), stored.size(), e.data.data(), size, &got) !=
                    LIBDEFLATE_SUCCESS ||
                got != size)
                problem(e.name + ": does not inflate to its size");
            libdeflate_free_decompressor(d);
        } else {
            problem(e.name + ": method " + std::to_string(method));
        }
        // The CRC is of the uncompressed bytes, so it is taken after inflating.
        if (libdeflate_crc32(0, e.data.data(), e.data.size()) != crc) problem(e.name + ": its CRC differs");
        r.entries.push_back(std::move(e));
    }
    // With no entries local_expected is still 0, so an empty archive must have its directory at 0
    // and be the end record alone.
    if (local_expected != directory_at) problem("the directory does not begin where the last entry ends");
    if (r.entries.size() != total) problem("the end record counts " + std::to_string(total) + " entries, the directory " +
                                           std::to_string(r.entries.size()));
    return r;
}

}  // namespace zipcheck
