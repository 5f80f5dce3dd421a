// A few threads that share the per-entry system calls of one directory
// listing (stat, extended attribute), which wait on the disk or the inode
// cache, not on each other. Started on first use, joined at exit.
//
// Contract: run(n, work) calls work(i) exactly once for every i in [0, n)
// and returns when all calls have returned. The calls may run on the calling
// thread and on pool threads at once, in any order, so work(i) must touch
// only what belongs to i (and what is safe to share); the caller keeps the
// results by index, so the outcome does not depend on who ran what. Small
// jobs, nested or concurrent calls, and a pool that could not start a thread
// run on the calling thread alone, in index order. Pool threads block all
// signals: they stay the calling thread's. Pool threads have descriptor
// tables of their own, with only the standard three at their start: a call
// that must use the caller's descriptor goes through for_each_in, and tasks
// open what they use themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace tal::platform::stat_pool {

// Jobs of fewer items than this run on the calling thread: waking a
// sleeping thread costs tens of microseconds before it runs and a few of
// processor time on both sides, so a folder of 20 entries is done sooner
// alone (the look-ahead of a scan gives the threads whole folders instead).
constexpr size_t MIN_PARALLEL = 64;

void run(size_t n, void (*work)(void* ctx, size_t i), void* ctx);

template <class F>
void for_each(size_t n, F&& f) {
    run(
        n, [](void* ctx, size_t i) { (*static_cast<std::remove_reference_t<F>*>(ctx))(i); }, &f);
}

// The same for calls relative to the directory open as `dir_fd` (stat,
// attributes): work(i, fd) is given `dir_fd` on the calling thread and, on
// a pool thread, the same directory opened on that thread. Pool threads
// keep descriptor tables of their own, so they cannot use the caller's
// descriptors as they are; they hold none open between jobs.
void run_in(int dir_fd, size_t n, void (*work)(void* ctx, size_t i, int fd), void* ctx);

template <class F>
void for_each_in(int dir_fd, size_t n, F&& f) {
    run_in(
        dir_fd, n, [](void* ctx, size_t i, int fd) { (*static_cast<std::remove_reference_t<F>*>(ctx))(i, fd); },
        &f);
}

// Background tasks: work the caller will want soon (the next folders of a
// scan). Pool threads run them, the newest first, when no job waits; each
// task must see for itself whether it is still wanted, and must not throw.
// False (nothing taken) when there are no pool threads: the caller then does
// the work itself when it needs it. `tasks` is emptied when taken.
using Task = std::function<void()>;
bool post(std::vector<Task>& tasks);
// Drops the tasks not yet started and waits for the running ones.
void cancel_tasks();
// Counts the cancels (set_threads makes one): a task posted before the
// count moved has run or never will.
uint64_t epoch();

// Pool threads to use from now on (0: everything on the calling thread);
// the running threads are stopped and new ones started lazily. Returns the
// previous setting. The default is a few, fewer on a small machine.
size_t set_threads(size_t count);
// Pool threads running now.
size_t running();
// Pool threads to be used (started or not): the setting, read without a lock.
size_t threads();

}  // namespace tal::platform::stat_pool
