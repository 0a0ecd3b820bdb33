// Runs the whole conversion in memory on arbitrary bytes. The settings come
// from bytes 0 to 7, which the converter itself never reads; byte 7 also
// sends one run in four through the parallel path, in tiny chunks.
#include <cstddef>
#include <cstdint>

#include <ipftext.h>

namespace {

class NullSink : public ipf::Sink {
public:
    bool write(const char*, size_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    ipf::Settings o;
    const uint8_t mode = at(0);
    o.pfunc = mode & 3;
    if (mode & 4) o.starthd = at(5);
    if (mode & 8) o.endhd = at(6);
    const uint8_t width = at(1);
    o.setlen = width == 255 ? 4294967295u : width;
    o.mgin = at(2) % 16;
    o.headblank = at(3) % 4;
    o.xref = at(4) & 1;
    o.dochild = (at(4) >> 1) & 1;
    const uint8_t how = at(7);
    ipf::Tuning tuning{.threads = 1};
    if ((how & 3) == 3) tuning = {.threads = 2u + ((how >> 2) & 3u), .chunk_bytes = 1u + (how >> 4) * 64u};
    NullSink sink;
    ipf::convert(data, size, o, sink, tuning);
    return 0;
}
