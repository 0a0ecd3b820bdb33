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

class ZipWriter {
public:
    // Deflating at this level.
    explicit ZipWriter(Sink& sink, int level = 6);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the entry `name` (ASCII, '/' between folders): deflated, unless
    // `store` or deflating makes it no smaller. False when the sink refused
    // it, or when the zip would pass what its fields hold without Zip64
    // (4 GiB, 65,535 entries); nothing is written after a refusal. May
    // throw std::bad_alloc.
    bool add(std::string_view name, const char* data, size_t size, bool store = false);
    // Writes the central directory; false as add.
    bool finish();

private:
    struct Entry {
        std::string name;
        uint32_t crc, compressed, size, at;
        uint16_t method;
    };
    bool put(const std::string& bytes);
    bool put(const char* data, size_t size);
    Sink& sink_;
    libdeflate_compressor* compressor_;
    std::vector<Entry> entries_;
    std::string header_, deflated_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

}  // namespace ipf
