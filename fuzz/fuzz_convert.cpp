// Runs the whole conversion in memory on arbitrary bytes. The settings come
// from bytes 0 to 7, which the converter itself never reads.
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
    NullSink sink;
    ipf::convert(data, size, o, sink);
    return 0;
}
