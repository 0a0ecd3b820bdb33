// In-memory conversion speed, in bytes of output per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <ipftext.h>

#include "synthetic.h"

namespace {

// Counts what it is given and keeps nothing, so that only the conversion is timed.
class CountingSink : public ipf::Sink {
public:
    size_t bytes = 0;
    bool write(const char*, size_t len) override {
        bytes += len;
        return true;
    }
};

const std::string& help_file() {
    static const std::string f = [] {
        const char* mb = std::getenv("IPFTEXT_BENCH_MB");
        return bench::synthetic_help_file(static_cast<size_t>(mb ? std::atof(mb) * 1e6 : 20e6));
    }();
    return f;
}

void convert_with(benchmark::State& state, const ipf::Settings& o) {
    const std::string& f = help_file();
    size_t total = 0;
    for (auto _ : state) {
        CountingSink sink;
        ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), o, sink);
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["help_MB"] = static_cast<double>(f.size()) / 1e6;
}

void Defaults(benchmark::State& s) { convert_with(s, {}); }
void Width40Margin4Blank2Xref(benchmark::State& s) {
    convert_with(s, {.setlen = 40, .mgin = 4, .headblank = 2, .xref = 1});
}
void Listing(benchmark::State& s) { convert_with(s, {.pfunc = 1}); }

}  // namespace

BENCHMARK(Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(Width40Margin4Blank2Xref)->Unit(benchmark::kMillisecond);
BENCHMARK(Listing)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
