// In-memory conversion speed, in bytes of output per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "run/cmdline.h"
#include "run/convert.h"
#include "synthetic.h"

namespace {

// Counts what it is given and keeps nothing, so that only the conversion is timed.
class CountingSink : public ipf::ByteSink {
public:
    size_t bytes = 0;
    void write(const char*, size_t len) override { bytes += len; }
};

const std::string& help_file() {
    static const std::string f = [] {
        const char* mb = std::getenv("IPFTEXT_BENCH_MB");
        return bench::synthetic_help_file(static_cast<size_t>(mb ? std::atof(mb) * 1e6 : 20e6));
    }();
    return f;
}

void convert_with(benchmark::State& state, std::vector<const char*> args) {
    const std::string& f = help_file();
    args.insert(args.begin(), {"ipftext", "in.inf", "out.txt"});
    ipf::Options o = ipf::parse_options(static_cast<int>(args.size()), args.data());
    size_t total = 0;
    for (auto _ : state) {
        CountingSink sink;
        ipf::TextOut out(sink);
        ipf::convert(ipf::ByteView(reinterpret_cast<const uint8_t*>(f.data()), f.size()), o, out);
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["help_MB"] = static_cast<double>(f.size()) / 1e6;
}

void Defaults(benchmark::State& s) { convert_with(s, {}); }
void Width40Margin4Blank2Xref(benchmark::State& s) { convert_with(s, {"0", "0", "65535", "40", "4", "2", "1"}); }
void Listing(benchmark::State& s) { convert_with(s, {"1"}); }

}  // namespace

BENCHMARK(Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(Width40Margin4Blank2Xref)->Unit(benchmark::kMillisecond);
BENCHMARK(Listing)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
