#include "platform/stat_pool.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tal::platform::stat_pool {

namespace {

// A few threads take most of the gain where the disk is read (a scan of
// 30,000 files not in the caches: 250 ms alone, 85 ms with four); each more
// keeps one more core busy for it.
constexpr size_t MAX_THREADS = 4;

// Two at least where there are two processors: while the disk is read, two
// listings in flight keep it busier than one (from the caches, the scan's
// look-ahead uses one thread whatever the number).
size_t default_threads() {
    cpu_set_t set;
    long cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus <= 1) return 0;
    return std::clamp(static_cast<size_t>(cpus - 1), size_t{2}, MAX_THREADS);
}

// Items one thread takes at least: a job of 64 wakes one helper.
constexpr size_t PER_THREAD = MIN_PARALLEL / 2;

thread_local bool t_in_job = false;
// A pool thread with a descriptor table of its own (only the standard three
// at its start):
// the system calls of the caller and of the threads then take no reference
// on each descriptor they use, as they must while the table is shared, and
// a thread holds none of the program's files open.
thread_local bool t_private_fds = false;

struct Job {
    void (*work)(void*, size_t) = nullptr;
    void (*work_in)(void*, size_t, int) = nullptr;
    void* ctx = nullptr;
    size_t n = 0;
    int dir_fd = -1;  // work_in's directory, on the calling thread
    pid_t caller = 0;
    std::atomic<size_t> next{0};

    // Noexcept: a throwing call would leave the job to threads that outlive it.
    void drain(int fd) noexcept {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
            if (work_in)
                work_in(ctx, i, fd);
            else
                work(ctx, i);
        }
    }

    // A pool thread's part. With a table of its own it opens the caller's
    // directory anew through the caller's descriptor (the same directory,
    // even if renamed since), and leaves the items to the others when it
    // cannot.
    void help() noexcept {
        if (!work_in || !t_private_fds) {
            drain(dir_fd);
            return;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/fd/%d", static_cast<int>(caller), dir_fd);
        int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        drain(fd);
        ::close(fd);
    }
};

// Set in a forked child, which has the records of the threads but not the
// threads: asked on every job, so without a system call.
std::atomic<bool> g_forked{false};

class Pool {
public:
    Pool() {
        ::pthread_atfork(nullptr, nullptr, [] { g_forked.store(true); });
    }

    // At exit, in the process that started the threads: a forked child has
    // none of them and must not wait for them.
    void stop_at_exit() {
        if (g_forked.load()) return;
        std::lock_guard submit(submit_);
        stop();
        closed_ = true;  // a listing made later in the exit runs alone
    }

    void run(size_t n, void (*work)(void*, size_t), void* ctx) { run(n, work, nullptr, ctx, -1); }

    void run(size_t n, void (*work)(void*, size_t), void (*work_in)(void*, size_t, int), void* ctx, int dir_fd) {
        auto alone = [&] {
            for (size_t i = 0; i < n; ++i) {
                if (work_in)
                    work_in(ctx, i, dir_fd);
                else
                    work(ctx, i);
            }
        };
        if (t_in_job) {  // nested: this thread already holds the job, or is a pool thread
            alone();
            return;
        }
        struct InJob {
            InJob() { t_in_job = true; }
            ~InJob() { t_in_job = false; }
        } in_job;
        std::unique_lock submit(submit_, std::try_to_lock);
        if (!submit.owns_lock() || n < MIN_PARALLEL || !start()) {
            alone();
            return;
        }
        const size_t helpers = std::min(threads_.size(), std::max<size_t>(n / PER_THREAD, 1) - 1);
        if (helpers == 0) {
            alone();
            return;
        }
        Job job;
        job.work = work;
        job.work_in = work_in;
        job.ctx = ctx;
        job.n = n;
        job.dir_fd = dir_fd;
        job.caller = static_cast<pid_t>(::syscall(SYS_gettid));
        job_.store(&job);
        {
            std::lock_guard lock(mu_);
            generation_.fetch_add(1);
            for (size_t i = 0; i < helpers; ++i) wake_.notify_one();
        }
        job.drain(dir_fd);
        // A thread counts itself in before it looks for the job, so once
        // the job is withdrawn and none is counted, none can still reach it.
        job_.store(nullptr);
        if (active_.load() != 0) {
            std::unique_lock lock(mu_);
            done_.wait(lock, [&] { return active_.load() == 0; });
        }
    }

    // Background tasks, newest first. They are run by pool threads only:
    // without threads they wait for a cancel (their owner does the work).
    bool post(std::vector<Task>& tasks) {
        if (tasks.empty()) return true;
        {
            std::lock_guard submit(submit_);
            if (!start()) return false;
        }
        std::lock_guard lock(mu_);
        size_t waking = std::min(tasks.size(), threads_.size());
        for (Task& t : tasks) tasks_.push_back(std::move(t));
        tasks.clear();
        for (size_t i = 0; i < waking; ++i) wake_.notify_one();
        return true;
    }

    // Drops the tasks not yet started and waits for those running.
    void cancel_tasks() {
        std::unique_lock lock(mu_);
        tasks_.clear();
        done_.wait(lock, [&] { return running_tasks_ == 0; });
        epoch_.fetch_add(1);
    }

    uint64_t epoch() const { return epoch_.load(); }

    size_t set_threads(size_t count) {
        cancel_tasks();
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

    size_t threads() const { return g_forked.load(std::memory_order_relaxed) ? 0 : wanted_.load(std::memory_order_relaxed); }

private:
    // Under submit_. True when there is at least one thread.
    bool start() {
        if (!tried_ && !closed_) {
            tried_ = true;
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
        return !threads_.empty() && !g_forked.load();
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
        {
            std::lock_guard lock(mu_);
            tasks_.clear();  // their owners do the work themselves
        }
        stopping_.store(false);
        tried_ = false;
    }

    // Sleeps until a job, a task or the stop comes: nothing is watched in a
    // loop. A job goes first: the calling thread waits for it.
    void serve(uint64_t seen) {
        t_in_job = true;
        // Where the kernel cannot, the table stays shared and the threads use
        // the caller's descriptors as they are. The standard three stay, so
        // that what a thread must report (a sanitizer, say) is seen.
        t_private_fds = ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_UNSHARE) == 0;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mu_);
                wake_.wait(lock, [&] { return generation_.load() != seen || stopping_.load() || !tasks_.empty(); });
                if (stopping_.load()) return;
                if (generation_.load() == seen) {
                    task = std::move(tasks_.back());
                    tasks_.pop_back();
                    ++running_tasks_;
                }
            }
            if (task) {
                task();
                task = nullptr;
                std::lock_guard lock(mu_);
                if (--running_tasks_ == 0) done_.notify_all();
                continue;
            }
            seen = generation_.load();
            active_.fetch_add(1);
            if (Job* job = job_.load()) job->help();
            if (active_.fetch_sub(1) == 1) {
                std::lock_guard lock(mu_);
                done_.notify_all();
            }
        }
    }

    std::mutex submit_;             // one job, or one change of the threads, at a time
    std::mutex mu_;                 // for sleeping
    std::condition_variable wake_;  // a job or the stop
    std::condition_variable done_;  // the last thread has left the job, or the last task ended
    std::vector<Task> tasks_;       // under mu_; the newest at the back
    size_t running_tasks_ = 0;      // under mu_
    std::vector<std::thread> threads_;
    std::atomic<Job*> job_{nullptr};
    std::atomic<uint64_t> generation_{0};
    std::atomic<size_t> active_{0};  // threads that may be inside a job
    std::atomic<bool> stopping_{false};
    bool tried_ = false;
    bool closed_ = false;
    std::atomic<size_t> wanted_{default_threads()};
    std::atomic<uint64_t> epoch_{0};  // cancels so far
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

void run_in(int dir_fd, size_t n, void (*work)(void* ctx, size_t i, int fd), void* ctx) {
    pool().run(n, nullptr, work, ctx, dir_fd);
}

bool post(std::vector<Task>& tasks) { return pool().post(tasks); }

void cancel_tasks() { pool().cancel_tasks(); }

size_t set_threads(size_t count) { return pool().set_threads(count); }

size_t running() { return pool().running(); }

size_t threads() { return pool().threads(); }

uint64_t epoch() { return pool().epoch(); }

}  // namespace tal::platform::stat_pool
