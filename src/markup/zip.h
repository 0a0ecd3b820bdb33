// A zip file, written as it goes to a sink: each entry's local header and
// data, then the central directory. Entries are stored or deflated by
// libdeflate; every date is the format's first (1980-01-01 00:00), so the
// same entries in the same order give the same bytes in every build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <ipftext.hpp>

struct libdeflate_compressor;

namespace ipf {

// An entry's data as the zip holds it, made on any thread.
struct ZipData {
    uint32_t crc = 0;
    uint64_t size = 0;  // of the data, which a zip takes up to 4 GiB
    bool deflated = false;
    std::string bytes;  // when deflated; else the zip holds the data as it is
};

// Deflates the data of entries: one for each thread, as it keeps its
// compressor.
class ZipDeflater {
public:
    explicit ZipDeflater(int level);
    ~ZipDeflater();
    ZipDeflater(const ZipDeflater&) = delete;
    ZipDeflater& operator=(const ZipDeflater&) = delete;
    // The data as the zip holds it: deflated, unless `store` or deflating
    // makes it no smaller (then `to` keeps no bytes). May throw
    // std::bad_alloc.
    void deflate(const char* data, size_t size, bool store, ZipData& to);

private:
    libdeflate_compressor* compressor_;
};

// The level of deflate for the text of an e-book. Measured on the largest
// books of the corpus (perf stat -r 40): level 1 makes MMPROG's e-book
// (2.5 MB of XHTML) 510 KB in 11 ms, as fast as its HTML page (9-12 ms);
// level 3 475 KB in 14-18 ms, level 6 438 KB in 20-27 ms.
inline constexpr int zip_deflate_level = 1;

class ZipWriter {
public:
    explicit ZipWriter(Sink& sink, int level = zip_deflate_level) : sink_(sink), deflater_(level) {}

    // Adds the entry `name` ('/' between folders; in UTF-8, marked so where
    // it is past ASCII): deflated, unless
    // `store` or deflating makes it no smaller. False when the sink refused
    // it, or when the zip would pass what its fields hold without Zip64
    // (4 GiB, 65,535 entries); nothing is written after a refusal. May
    // throw std::bad_alloc.
    bool add(std::string_view name, const char* data, size_t size, bool store = false);
    // The same for data that a ZipDeflater made of `data`.
    bool add(std::string_view name, const char* data, const ZipData& made);
    // Writes the central directory; false as add.
    bool finish();

private:
    struct Entry {
        std::string name;
        uint32_t crc, compressed, size, at;
        uint16_t method, flags;
    };
    bool put(const char* data, size_t size);
    Sink& sink_;
    ZipDeflater deflater_;
    ZipData made_;
    std::vector<Entry> entries_;
    std::string header_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace ipf
