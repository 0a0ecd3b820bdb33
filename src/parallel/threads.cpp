#include "parallel/threads.h"

#ifndef IPFTEXT_NO_THREADS
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace ipf {

unsigned machine_threads() {
#if defined(IPFTEXT_NO_THREADS)
    return 1;
#else
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
#endif
}

#ifndef IPFTEXT_NO_THREADS

namespace {

// Below this much help file, one thread is faster than starting more.
constexpr size_t parallel_from = size_t{256} << 10;
constexpr uint64_t default_chunk = uint64_t{128} << 10;
// Eight threads render text faster than a file system takes it; more only
// contend with the writing for memory and make the run slower.
constexpr unsigned most_threads = 8;

}  // namespace

unsigned render_threads(size_t file_size, const Tuning& tuning) {
    // Left to choose, a run renders a small file on one thread, and gives a
    // larger one only as many threads as it has work for: starting more
    // costs more than they save.
    const size_t worth = file_size / parallel_from + 1;
    const unsigned processors = machine_threads();
    const unsigned bound =
        tuning.most_threads > 0 && tuning.most_threads < most_threads ? tuning.most_threads : most_threads;
    const unsigned machine = processors < bound ? processors : bound;
    const unsigned asked = tuning.threads < max_threads ? tuning.threads : max_threads;
    return asked > 0                    ? asked
           : file_size < parallel_from ? 1
           : worth < machine           ? static_cast<unsigned>(worth)
                                       : machine;
}

uint64_t chunk_bytes(size_t file_size, unsigned threads, const Tuning& tuning) {
    // Chunks small enough that a smaller file still gives every thread
    // several.
    const uint64_t share = file_size / (8 * uint64_t{threads});
    return tuning.chunk_bytes > 0 ? tuning.chunk_bytes : share < default_chunk ? share : default_chunk;
}

#endif

}  // namespace ipf
