// An ordered pool: jobs handed in one after the other, run on worker
// threads side by side, and written strictly in the order they came, by one
// thread at a time. It knows nothing of what a job is.
//
// Two bounds keep its memory in check: workers run jobs at most `window`
// ahead of the writing (a job that has run holds its result until it is
// written), and the producer waits while `ring` jobs are not yet written.
// The first failure (a job that throws, a write that fails) stops every
// thread; jobs not yet written are then never written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace ipf {

// Starts a thread that runs job; throws when the system refuses, as
// std::thread does. Empty: std::thread itself.
using StartThread = std::function<std::thread(std::function<void()> job)>;

// How an ordered pool ended.
enum class PoolEnd { done, out_of_memory, failed };

template <class Job>
class OrderedPool {
public:
    struct Work {
        // Runs once on each worker before its first job, with the worker's
        // number and the number of workers that started: a share of work
        // that comes before every job. May be empty; a pool whose workers
        // have such a share starts them all at once, since every share
        // depends on how many started.
        std::function<void(unsigned worker, unsigned workers)> start;
        // Runs a job on worker `worker`. May throw: std::bad_alloc ends the
        // pool as out of memory, anything else as failed.
        std::function<void(Job& job, unsigned worker)> run;
        // Writes a job that has run, in order, one job at a time; false
        // stops the pool (the writer keeps its own reason).
        std::function<bool(Job& job)> write;
    };

    // Starts up to `threads` workers: all at once when they have a start
    // share, and otherwise one at once and one more with each job handed in,
    // so that the first jobs do not wait for threads to start that a short
    // run may never need. A thread that the system refuses ends the
    // starting, and the pool works with those it got (see started()).
    OrderedPool(unsigned threads, size_t window, size_t ring, Work work, const StartThread& start_thread = {})
        : work_(std::move(work)), window_(window > 0 ? window : 1), ring_(ring > window_ ? ring : window_ + 1),
          slots_(ring_), start_thread_(start_thread), wanted_(threads) {
        pool_.reserve(threads);
        const unsigned at_once = work_.start ? threads : threads > 0 ? 1 : 0;
        while (pool_.size() < at_once && start_worker()) {
        }
        std::lock_guard lock(m_);
        launched_ = true;
        ready_.notify_all();
    }

    ~OrderedPool() { end_workers(); }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The workers that started; with none, no job can run.
    unsigned started() const { return workers_; }

    // Waits until every worker has done its start. False once stopped.
    bool wait_started() {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || starting_ == 0; });
        return !stopped_;
    }

    // Hands in the next job, numbered from 0 in order, which must stay in
    // place until it is written; waits while the ring is full. Returns its
    // number, or -1 once the pool has stopped (the job is not taken).
    long add(Job& job) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || added_ - written_ < ring_; });
        if (stopped_ || workers_ == 0) return -1;
        Slot& s = slots_[added_ % ring_];
        s = Slot{&job, false, false};
        const size_t k = added_++;
        lock.unlock();
        ready_.notify_one();
        if (pool_.size() < wanted_) start_worker();
        return static_cast<long>(k);
    }

    // Waits until job k has run. False once stopped.
    bool wait_run(size_t k) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || k < written_ || (k < added_ && slots_[k % ring_].run); });
        return !stopped_;
    }

    // Waits until every job handed in so far has run. False once stopped.
    bool wait_all_run() {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return stopped_ || all_run(); });
        return !stopped_;
    }

    // No more jobs: waits until every job is written, or the pool stops,
    // and ends the workers.
    PoolEnd finish() {
        {
            std::unique_lock lock(m_);
            no_more_ = true;
            ready_.notify_all();
            write_in_order(lock);
            changed_.wait(lock, [&] { return stopped_ || (written_ == added_ && !writing_); });
        }
        end_workers();
        return end_;
    }

    // Whether the pool has stopped, for a job that can end early: read
    // without the lock.
    bool stopped() const { return halted_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        Job* job = nullptr;
        bool taken = false, run = false;
    };

    // Starts one more worker; false when the system refuses, which ends
    // the starting. Only the thread that hands in jobs starts workers.
    bool start_worker() {
        const unsigned t = static_cast<unsigned>(pool_.size());
        {
            // Counted before it runs, which it may do at once.
            std::lock_guard lock(m_);
            ++workers_;
            ++starting_;
        }
        try {
            auto job = [this, t] { work_loop(t); };
            pool_.push_back(start_thread_ ? start_thread_(job) : std::thread(job));
            return true;
        } catch (...) {
            std::lock_guard lock(m_);
            --workers_;
            one_start_done();
            wanted_ = t;
            return false;
        }
    }

    // Under the lock: a worker has done its start, or will never begin;
    // wait_started() goes on once none is left to start.
    void one_start_done() {
        if (--starting_ == 0) changed_.notify_all();
    }

    void work_loop(unsigned t) {
        try {
            {
                std::unique_lock lock(m_);
                ready_.wait(lock, [&] { return stopped_ || launched_; });
                if (stopped_) return;
            }
            if (work_.start) work_.start(t, workers_);
            {
                std::lock_guard lock(m_);
                one_start_done();
            }
            for (;;) {
                Job* job = nullptr;
                size_t k = 0;
                {
                    std::unique_lock lock(m_);
                    ready_.wait(lock, [&] { return stopped_ || take(job, k) || (no_more_ && taken_ == added_); });
                    if (stopped_ || !job) return;
                }
                work_.run(*job, t);
                std::unique_lock lock(m_);
                slots_[k % ring_].run = true;
                changed_.notify_all();
                write_in_order(lock);
            }
        } catch (const std::bad_alloc&) {
            stop(PoolEnd::out_of_memory);
        } catch (...) {
            stop(PoolEnd::failed);
        }
    }

    // Under the lock: takes the next job not yet taken, if the window lets
    // it in. Jobs are taken in order.
    bool take(Job*& job, size_t& k) {
        if (taken_ == added_ || taken_ >= written_ + window_) return false;
        k = taken_++;
        Slot& s = slots_[k % ring_];
        s.taken = true;
        job = s.job;
        return true;
    }

    bool all_run() const {  // under the lock
        for (size_t k = written_; k < added_; ++k)
            if (!slots_[k % ring_].run) return false;
        return true;
    }

    // Writes the jobs that have run, in order, taking those that are ready
    // in runs; one thread writes at a time. Called and left locked.
    void write_in_order(std::unique_lock<std::mutex>& lock) {
        if (writing_) return;
        writing_ = true;
        while (!stopped_ && written_ < added_ && slots_[written_ % ring_].run) {
            Job& job = *slots_[written_ % ring_].job;
            lock.unlock();
            const bool ok = work_.write(job);
            lock.lock();
            ++written_;
            if (!ok) halt();
            // A job written lets one more into the window, and one more
            // into the ring.
            ready_.notify_one();
            changed_.notify_all();
        }
        writing_ = false;
        changed_.notify_all();
    }

    // The first reason counts.
    void stop(PoolEnd why) {
        std::lock_guard lock(m_);
        if (end_ == PoolEnd::done) end_ = why;
        halt();
    }

    void halt() {  // under the lock
        stopped_ = true;
        halted_.store(true, std::memory_order_relaxed);
        ready_.notify_all();
        changed_.notify_all();
    }

    void end_workers() {
        {
            std::lock_guard lock(m_);
            halt();
        }
        for (auto& t : pool_)
            if (t.joinable()) t.join();
        pool_.clear();
    }

    const Work work_;
    const size_t window_, ring_;
    std::mutex m_;
    // ready_: a job can be taken, or the pool stops; changed_: a job has
    // run or been written, a worker has started, or the pool stops.
    std::condition_variable ready_, changed_;
    std::vector<Slot> slots_;  // job k is in slot k % ring_ from its adding to its writing
    const StartThread start_thread_;
    unsigned wanted_;  // the workers to start; fewer once the system refuses one
    size_t added_ = 0, taken_ = 0, written_ = 0;
    unsigned workers_ = 0, starting_ = 0;
    bool launched_ = false, no_more_ = false, writing_ = false, stopped_ = false;
    std::atomic<bool> halted_{false};  // stopped_, for reading without the lock
    PoolEnd end_ = PoolEnd::done;
    std::vector<std::thread> pool_;
};

// Runs every job on up to `threads` workers, at most `window` ahead of the
// writing (and at most `ring` jobs not yet written: 0 for four windows),
// and writes them in order: how the pool ended, or nothing when
// no worker could be started, for the calling thread to do the jobs
// alone, in order, with the same bytes.
template <class Job>
std::optional<PoolEnd> run_in_order(unsigned threads, size_t window, std::vector<Job>& jobs,
                                    typename OrderedPool<Job>::Work work, const StartThread& start_thread,
                                    size_t ring = 0) {
    OrderedPool<Job> pool(threads, window, ring > 0 ? ring : 4 * window, std::move(work), start_thread);
    if (pool.started() == 0) return std::nullopt;
    for (Job& job : jobs)
        if (pool.add(job) < 0) break;
    return pool.finish();
}

}  // namespace ipf
