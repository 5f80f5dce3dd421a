#include "platform/stat_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tal::platform::stat_pool {

namespace {

// A few threads take most of the gain (a scan of 30,000 files: 170 ms alone,
// 90 ms with four); each more keeps one more core busy for it.
constexpr size_t MAX_THREADS = 4;

size_t default_threads() {
    cpu_set_t set;
    long cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus <= 1) return 0;
    return std::min(static_cast<size_t>(cpus - 1), MAX_THREADS);
}

// How long an idle thread keeps watching for the next job before it sleeps:
// a scan lists one directory after another, and waking a sleeping thread
// costs about as much as the calls it would take over.
constexpr auto WATCH_FOR = std::chrono::microseconds(500);

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

thread_local bool t_in_job = false;

struct Job {
    void (*work)(void*, size_t) = nullptr;
    void* ctx = nullptr;
    size_t n = 0;
    std::atomic<size_t> next{0};

    // Noexcept: a throwing call would leave the job to threads that outlive it.
    void drain() noexcept {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) work(ctx, i);
    }
};

class Pool {
public:
    // At exit, in the process that started the threads: a forked child has
    // none of them and must not wait for them.
    void stop_at_exit() {
        if (::getpid() != owner_) return;
        std::lock_guard submit(submit_);
        stop();
        closed_ = true;  // a listing made later in the exit runs alone
    }

    void run(size_t n, void (*work)(void*, size_t), void* ctx) {
        if (t_in_job) {  // nested: this thread already holds the job, or is a pool thread
            for (size_t i = 0; i < n; ++i) work(ctx, i);
            return;
        }
        struct InJob {
            InJob() { t_in_job = true; }
            ~InJob() { t_in_job = false; }
        } in_job;
        std::unique_lock submit(submit_, std::try_to_lock);
        if (!submit.owns_lock() || n < MIN_PARALLEL || !start()) {
            for (size_t i = 0; i < n; ++i) work(ctx, i);
            return;
        }
        Job job;
        job.work = work;
        job.ctx = ctx;
        job.n = n;
        job_.store(&job);
        generation_.fetch_add(1);
        if (sleepers_.load() > 0) {
            std::lock_guard lock(mu_);
            wake_.notify_all();
        }
        job.drain();
        // A thread counts itself in before it looks for the job, so once
        // the job is withdrawn and none is counted, none can still reach it.
        job_.store(nullptr);
        for (unsigned spins = 0; active_.load() != 0; ++spins) {
            if (spins < 4096)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }

    size_t set_threads(size_t count) {
        std::lock_guard submit(submit_);
        size_t old = wanted_;
        stop();
        wanted_ = count;
        return old;
    }

    size_t running() {
        std::lock_guard submit(submit_);
        return threads_.size();
    }

private:
    // Under submit_. True when there is at least one thread.
    bool start() {
        if (!tried_ && !closed_) {
            tried_ = true;
            owner_ = ::getpid();
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);  // inherited by the threads
            try {
                // From the present job on: started just before it, a thread
                // that read the count later would wait for the next one.
                uint64_t seen = generation_.load();
                while (threads_.size() < wanted_) threads_.emplace_back([this, seen] { serve(seen); });
            } catch (const std::system_error&) {
                // Fewer threads, or none: the calling thread does the rest.
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
        // A forked child has the records of the threads, not the threads.
        return !threads_.empty() && ::getpid() == owner_;
    }

    // Under submit_.
    void stop() {
        stopping_.store(true);
        {
            std::lock_guard lock(mu_);
            wake_.notify_all();
        }
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        stopping_.store(false);
        tried_ = false;
    }

    void serve(uint64_t seen) {
        t_in_job = true;
        for (;;) {
            auto until = std::chrono::steady_clock::now() + WATCH_FOR;
            for (unsigned spins = 1; generation_.load() == seen && !stopping_.load(); ++spins) {
                cpu_relax();
                if (spins % 64 == 0 && std::chrono::steady_clock::now() > until) {
                    std::unique_lock lock(mu_);
                    sleepers_.fetch_add(1);
                    wake_.wait(lock, [&] { return generation_.load() != seen || stopping_.load(); });
                    sleepers_.fetch_sub(1);
                }
            }
            if (stopping_.load()) return;
            seen = generation_.load();
            active_.fetch_add(1);
            if (Job* job = job_.load()) job->drain();
            active_.fetch_sub(1);
        }
    }

    std::mutex submit_;  // one job, or one change of the threads, at a time
    std::mutex mu_;      // for sleeping
    std::condition_variable wake_;
    std::vector<std::thread> threads_;
    std::atomic<Job*> job_{nullptr};
    std::atomic<uint64_t> generation_{0};
    std::atomic<size_t> active_{0};    // threads that may be inside a job
    std::atomic<size_t> sleepers_{0};  // threads that wait on wake_
    std::atomic<bool> stopping_{false};
    bool tried_ = false;
    bool closed_ = false;
    size_t wanted_ = default_threads();
    pid_t owner_ = 0;
};

// Never destroyed: a forked child that calls exit must not tear down the
// mutexes and condition variable that the parent's threads were using.
Pool& pool() {
    static Pool* p = new Pool;
    static struct Stopper {
        ~Stopper() { p->stop_at_exit(); }
    } stopper;
    return *p;
}

}  // namespace

void run(size_t n, void (*work)(void* ctx, size_t i), void* ctx) { pool().run(n, work, ctx); }

size_t set_threads(size_t count) { return pool().set_threads(count); }

size_t running() { return pool().running(); }

}  // namespace tal::platform::stat_pool
