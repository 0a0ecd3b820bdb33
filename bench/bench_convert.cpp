// In-memory conversion speed, in bytes of output per second: a generated
// manual (IPFTEXT_BENCH_MB, default 20) on all threads, and one thread on it
// and on a real book of the corpus beside the clone (IPFTEXT_BENCH_BOOK
// names another), where generated text flatters the decoder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <ipftext.hpp>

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

// The real book, or an empty string when it is not there.
const std::string& book() {
    static const std::string f = [] {
        const char* path = std::getenv("IPFTEXT_BENCH_BOOK");
        std::ifstream in(path ? path : "../shared/corpus/MMToolkit__Ver_1-1_BOOK_MMPROG.INF", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    return f;
}

void convert_with(benchmark::State& state, const std::string& f, const ipf::Settings& o, const ipf::Tuning& t = {}) {
    if (f.empty()) {
        state.SkipWithError("no such help file (IPFTEXT_BENCH_BOOK, or the corpus beside the clone)");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        CountingSink sink;
        ipf::convert(reinterpret_cast<const uint8_t*>(f.data()), f.size(), o, sink, t);
        total += sink.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["help_MB"] = static_cast<double>(f.size()) / 1e6;
}

void Defaults(benchmark::State& s) { convert_with(s, help_file(), {}); }
void Width40Margin4Blank2Xref(benchmark::State& s) {
    convert_with(s, help_file(), {.width = 40, .margin = 4, .blank_lines = ipf::BlankLines::in_texts_too, .expand_links = true});
}
void Listing(benchmark::State& s) { convert_with(s, help_file(), {.mode = ipf::Mode::listing}); }
void OneThread(benchmark::State& s) { convert_with(s, help_file(), {}, {.threads = 1}); }
void RealBookOneThread(benchmark::State& s) { convert_with(s, book(), {}, {.threads = 1}); }

}  // namespace

BENCHMARK(Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(RealBookOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(Width40Margin4Blank2Xref)->Unit(benchmark::kMillisecond);
BENCHMARK(Listing)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
