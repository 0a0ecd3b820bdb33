// The ordered pool with fake jobs: results written strictly in order,
// within its two bounds, and stopped by the first failure.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "parallel/pool.h"

namespace {

struct Job {
    size_t number = 0;
    uint64_t result = 0;
};

// Work that takes longer for some jobs than for others, so that they end
// out of order.
uint64_t busy(size_t k) {
    uint64_t x = k + 1;
    for (size_t i = 0; i < (k % 7) * 20000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

// Records what the pool does with its jobs.
struct Record {
    std::mutex m;
    std::vector<size_t> written;
    std::multiset<size_t> run;
    std::atomic<size_t> written_count{0};
    std::atomic<bool> window_kept{true};
};

// Runs n jobs through a pool of this shape; fail(k) may throw in job k's
// run, and write stops at job stop_at.
ipf::PoolEnd run_jobs(Record& rec, unsigned threads, size_t window, size_t ring, size_t n,
                      std::function<void(size_t)> fail = {}, size_t stop_at = SIZE_MAX,
                      const ipf::StartThread& start = {}, std::vector<long>* numbers = nullptr) {
    std::deque<Job> jobs;
    ipf::OrderedPool<Job> pool(
        threads, window, ring,
        {.start = {},
         .run =
             [&](Job& j, unsigned) {
                 // The window: no job runs more than window ahead of the writing.
                 if (j.number >= rec.written_count.load() + window) rec.window_kept = false;
                 if (fail) fail(j.number);
                 j.result = busy(j.number);
                 std::lock_guard lock(rec.m);
                 rec.run.insert(j.number);
             },
         .write =
             [&](Job& j) {
                 EXPECT_EQ(j.result, busy(j.number));
                 std::lock_guard lock(rec.m);
                 rec.written.push_back(j.number);
                 rec.written_count = rec.written.size();
                 return j.number != stop_at;
             }},
        start);
    for (size_t k = 0; k < n; ++k) {
        jobs.push_back({k, 0});
        const long got = pool.add(jobs.back());
        if (numbers) numbers->push_back(got);
        // The ring: the producer is never more than ring jobs ahead.
        if (got >= 0) {
            EXPECT_EQ(static_cast<size_t>(got), k);
            EXPECT_LT(k, rec.written_count.load() + ring) << k;
        }
    }
    return pool.finish();
}

std::vector<size_t> first(size_t n) {
    std::vector<size_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = k;
    return v;
}

}  // namespace

TEST(OrderedPool, WritesEveryJobOnceInOrder) {
    for (unsigned threads : {1u, 2u, 5u}) {
        for (auto [window, ring] : {std::pair<size_t, size_t>{1, 2}, {3, 4}, {8, 40}}) {
            Record rec;
            EXPECT_EQ(run_jobs(rec, threads, window, ring, 200), ipf::PoolEnd::done);
            EXPECT_EQ(rec.written, first(200)) << threads << " threads, window " << window;
            EXPECT_EQ(rec.run.size(), 200u);
            EXPECT_EQ(std::set<size_t>(rec.run.begin(), rec.run.end()).size(), 200u);  // each once
            EXPECT_TRUE(rec.window_kept) << threads << " threads, window " << window;
        }
    }
}

TEST(OrderedPool, TheFirstFailureStopsEverything) {
    const std::pair<ipf::PoolEnd, std::function<void(size_t)>> failures[] = {
        {ipf::PoolEnd::out_of_memory, [](size_t k) { if (k == 30) throw std::bad_alloc(); }},
        {ipf::PoolEnd::failed, [](size_t k) { if (k == 30) throw std::runtime_error("broken"); }},
    };
    for (const auto& [end, fail] : failures) {
        Record rec;
        std::vector<long> numbers;
        EXPECT_EQ(run_jobs(rec, 4, 4, 8, 200, fail, SIZE_MAX, {}, &numbers), end);
        // nothing from the failed job on is written, and the producer is
        // told to stop
        EXPECT_LE(rec.written.size(), 30u);
        EXPECT_EQ(rec.written, first(rec.written.size()));
        EXPECT_EQ(numbers.back(), -1);
    }
}

TEST(OrderedPool, AWriteThatFailsCancelsTheRest) {
    Record rec;
    std::vector<long> numbers;
    EXPECT_EQ(run_jobs(rec, 3, 4, 8, 100, {}, 9, {}, &numbers), ipf::PoolEnd::done);
    EXPECT_EQ(rec.written, first(10));  // job 9's write is the last
    EXPECT_EQ(numbers.back(), -1);
}

TEST(OrderedPool, ThreadsThatCannotStart) {
    for (size_t refused_from : {0u, 2u}) {
        size_t starts = 0;
        const ipf::StartThread start = [&](std::function<void()> job) {
            if (starts++ >= refused_from) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(job));
        };
        Record rec;
        std::vector<long> numbers;
        EXPECT_EQ(run_jobs(rec, 4, 4, 8, 50, {}, SIZE_MAX, start, &numbers), ipf::PoolEnd::done);
        if (refused_from == 0) {
            // no worker: no job is taken, and finishing does not wait
            EXPECT_TRUE(rec.written.empty());
            EXPECT_EQ(numbers.front(), -1);
        } else {
            EXPECT_EQ(rec.written, first(50));
        }
    }
}

TEST(OrderedPool, StartsEveryWorkerAndWaitsForEarlierJobs) {
    std::mutex m;
    std::set<unsigned> started;
    unsigned told = 0;
    std::deque<Job> jobs;
    std::vector<size_t> written;
    ipf::OrderedPool<Job>* self = nullptr;
    ipf::OrderedPool<Job> pool(
        4, 6, 12,
        {.start =
             [&](unsigned t, unsigned workers) {
                 std::lock_guard lock(m);
                 started.insert(t);
                 told = workers;
             },
         // each job takes its result from the job before it, once that has run
         .run =
             [&](Job& j, unsigned) {
                 const uint64_t before = j.number == 0 ? 0 : (self->wait_run(j.number - 1), jobs[j.number - 1].result);
                 j.result = before + j.number;
             },
         .write =
             [&](Job& j) {
                 written.push_back(j.result);
                 return true;
             }});
    self = &pool;
    ASSERT_TRUE(pool.wait_started());
    EXPECT_EQ(started, (std::set<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(told, 4u);
    for (size_t k = 0; k < 10; ++k) jobs.push_back({k, 0});  // in place before any is handed in
    for (auto& j : jobs) pool.add(j);
    ASSERT_TRUE(pool.wait_all_run());
    EXPECT_EQ(pool.finish(), ipf::PoolEnd::done);
    EXPECT_EQ(written, (std::vector<size_t>{0, 1, 3, 6, 10, 15, 21, 28, 36, 45}));
}

TEST(OrderedPool, WorkersWithNoStartShareStartAsTheJobsCome) {
    unsigned starts = 0;  // only the thread that hands in jobs starts workers
    const ipf::StartThread start = [&](std::function<void()> job) {
        ++starts;
        return std::thread(std::move(job));
    };
    std::deque<Job> jobs(6);
    ipf::OrderedPool<Job> pool(4, 8, 16, {.start = {}, .run = [](Job&, unsigned) {}, .write = [](Job&) { return true; }},
                               start);
    EXPECT_EQ(starts, 1u);
    EXPECT_EQ(pool.started(), 1u);
    const unsigned expected[] = {2, 3, 4, 4, 4, 4};  // one more with each job, up to four
    for (size_t k = 0; k < jobs.size(); ++k) {
        jobs[k].number = k;
        EXPECT_EQ(pool.add(jobs[k]), static_cast<long>(k));
        EXPECT_EQ(starts, expected[k]) << k;
    }
    EXPECT_EQ(pool.started(), 4u);
    EXPECT_EQ(pool.finish(), ipf::PoolEnd::done);
}
