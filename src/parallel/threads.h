// How many threads render a run, how its work is cut for them, and how they
// are started: what the text's and the pages' parallel rendering share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <ipftext.hpp>

#ifndef IPFTEXT_NO_THREADS
#include <atomic>
#include <thread>
#include <vector>

#include "parallel/pool.h"
#endif

namespace ipf {

#ifndef IPFTEXT_NO_THREADS
// How a parallel rendering ended.
using RenderEnd = PoolEnd;
#else
enum class RenderEnd { done, out_of_memory, failed };
#endif

// How the rendering starts its threads and takes room for a chunk's text:
// the system's way when empty. Tests replace them to make a start or an
// allocation fail.
struct RenderHooks {
#ifndef IPFTEXT_NO_THREADS
    StartThread start_thread;
#endif
    // Called before room for bytes of text is taken; may throw std::bad_alloc.
    std::function<void(size_t bytes)> before_reserve;
};

// The processors this process may run on (taskset is honoured); 1 where
// threads are not built.
unsigned machine_threads();

#ifndef IPFTEXT_NO_THREADS
// The threads that render a help file of this size, as the tuning asks or
// chooses (see Tuning::threads).
unsigned render_threads(size_t file_size, const Tuning& tuning);
// The encoded text per chunk of rendering work on that many threads.
uint64_t chunk_bytes(size_t file_size, unsigned threads, const Tuning& tuning);
#endif

// Runs work(k) for every k below count on up to `workers` threads, each
// taking the next k in turn; on the calling thread alone where none can
// start, or where threads are not built. work must not throw.
template <class Work>
void side_by_side(size_t count, size_t workers, Work&& work) {
#ifndef IPFTEXT_NO_THREADS
    std::atomic<size_t> next{0};
    auto loop = [&] {
        for (size_t k; (k = next++) < count;) work(k);
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < workers && t < count; ++t) {
        try {
            threads.emplace_back(loop);
        } catch (...) {
            break;  // the threads that started, or this one, do the rest
        }
    }
    if (threads.empty()) loop();
    for (std::thread& t : threads) t.join();
#else
    (void)workers;
    for (size_t k = 0; k < count; ++k) work(k);
#endif
}

}  // namespace ipf
