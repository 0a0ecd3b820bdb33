// Runs the whole conversion in memory on arbitrary bytes. The settings come
// from bytes 0 to 7, which the converter itself never reads.
#include <cstddef>
#include <cstdint>

#include "run/convert.h"

namespace {

class NullSink : public ipf::ByteSink {
public:
    void write(const char*, size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ipf::ByteView file(data, size);
    ipf::Options o;
    const uint8_t mode = file.u8(0);
    o.pfunc = mode & 3;
    if (mode & 4) o.starthd = file.u8(5);
    if (mode & 8) o.endhd = file.u8(6);
    const uint8_t width = file.u8(1);
    o.setlen = width == 255 ? 4294967295u : width;
    o.mgin = file.u8(2) % 16;
    o.headblank = file.u8(3) % 4;
    o.xref = file.u8(4) & 1;
    o.dochild = (file.u8(4) >> 1) & 1;
    NullSink sink;
    ipf::TextOut out(sink, 4096);
    ipf::convert(file, o, out);
    return 0;
}
