// The threads that share a listing's system calls: every item once, the
// caller waits for all, small and nested jobs stay on the calling thread,
// and the threads leave signals to the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "platform/stat_pool.h"

using namespace tal::platform;

namespace {

// set_threads() returns the count it replaces, and the setting outlives a test, so TearDown puts
// back what was there before.
class StatPool : public ::testing::Test {
protected:
    void SetUp() override { saved_ = stat_pool::set_threads(4); }
    void TearDown() override { stat_pool::set_threads(saved_); }
    size_t saved_ = 0;
};

TEST_F(StatPool, EveryItemOnceAndAllDoneOnReturn) {
    for (size_t threads : {0, 1, 4}) {
        stat_pool::set_threads(threads);
        for (size_t n :
             {size_t{0}, size_t{1}, stat_pool::MIN_PARALLEL - 1, stat_pool::MIN_PARALLEL, size_t{50}, size_t{3000}}) {
            // Many short jobs in a row: a thread still inside the previous
            // job, or a late one, would count an item twice or miss one.
            for (int round = 0; round < 200; ++round) {
                // A new vector each round, freed at its end: a thread still at work after
                // for_each() returned would reach into memory that is gone. Relaxed counting is
                // enough, since the counts are read only after that return.
                std::vector<std::atomic<int>> calls(n);
                stat_pool::for_each(n, [&](size_t i) { calls[i].fetch_add(1, std::memory_order_relaxed); });
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(calls[i].load(), 1) << "threads " << threads << ", n " << n << ", item " << i;
            }
        }
    }
}

TEST_F(StatPool, LargeJobsAreSharedWithPoolThreads) {
    ASSERT_EQ(stat_pool::set_threads(2), 4u);
    std::mutex mu;
    std::set<std::thread::id> ids;
    std::atomic<bool> shared{false}, waited{false};
    auto caller = std::this_thread::get_id();
    stat_pool::for_each(64, [&](size_t) {
        {
            // The lock ends with this block, before the caller starts to wait; holding it longer
            // would keep a pool thread from getting mu and setting shared.
            std::lock_guard lock(mu);
            ids.insert(std::this_thread::get_id());
            if (std::this_thread::get_id() != caller) shared = true;
        }
        // The caller waits here, once and bounded, until a pool thread has joined.
        if (std::this_thread::get_id() == caller && !waited.exchange(true)) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!shared && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
    });
    EXPECT_TRUE(shared);
    // Two pool threads and the caller make three at most. The set is read without the lock because
    // the job is over.
    EXPECT_LE(ids.size(), 3u);
    // The threads stay alive between jobs, but set_threads(0) must have ended them by the time it
    // returns.
    EXPECT_EQ(stat_pool::running(), 2u);
    stat_pool::set_threads(0);
    EXPECT_EQ(stat_pool::running(), 0u);
    std::set<std::thread::id> alone;
    stat_pool::for_each(64, [&](size_t) { alone.insert(std::this_thread::get_id()); });
    EXPECT_EQ(alone, std::set<std::thread::id>{caller});
}

TEST_F(StatPool, SmallAndNestedJobsRunInOrderOnTheCaller) {
    auto caller = std::this_thread::get_id();
    std::vector<size_t> order;
    stat_pool::for_each(stat_pool::MIN_PARALLEL - 1, [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // No lock guards this vector: a job below MIN_PARALLEL has one thread doing all the
        // pushes, and they must come as 0, 1, 2 and so on.
        order.push_back(i);
    });
    std::vector<size_t> want(stat_pool::MIN_PARALLEL - 1);
    std::iota(want.begin(), want.end(), size_t{0});
    EXPECT_EQ(order, want);

    std::vector<std::atomic<int>> calls(40 * 20);
    // Outer items may run on different threads, but an inner job must stay on the thread that
    // started it, which is why the plain local vector needs no lock. Outer 3 with inner 5 counts
    // in slot 3 * 20 + 5 = 65.
    stat_pool::for_each(40, [&](size_t outer) {
        auto self = std::this_thread::get_id();
        std::vector<size_t> inner;
        stat_pool::for_each(20, [&](size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            inner.push_back(i);
            calls[outer * 20 + i].fetch_add(1);
        });
        EXPECT_EQ(inner.size(), 20u);
        EXPECT_TRUE(std::is_sorted(inner.begin(), inner.end()));
    });
    for (auto& c : calls) ASSERT_EQ(c.load(), 1);
}

TEST_F(StatPool, PoolThreadsBlockSignals) {
    auto caller = std::this_thread::get_id();
    std::atomic<int> checked{0}, unblocked{0};
    std::atomic<bool> pool_seen{false}, waited{false};
    stat_pool::for_each(64, [&](size_t) {
        if (std::this_thread::get_id() == caller) {
            // The caller waits at its first item only and returns at once from its others; the
            // masks to look at are those of the pool threads.
            if (waited.exchange(true)) return;
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!pool_seen && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            return;
        }
        pool_seen = true;
        sigset_t now;
        // With a null new set the call changes nothing and only reads this thread's mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        ++checked;
        for (int sig : {SIGINT, SIGWINCH, SIGTSTP, SIGTERM, SIGCHLD})
            if (!sigismember(&now, sig)) ++unblocked;
    });
    // Without this the test would also pass when no pool thread took part.
    EXPECT_GT(checked.load(), 0);
    EXPECT_EQ(unblocked.load(), 0);
    // The caller's own mask is as it was.
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_FALSE(sigismember(&mine, SIGINT));
}

// A job in a directory: on a pool thread the descriptor given is that
// directory too, even after it was renamed; and no pool thread keeps the
// program's files open (a pipe's reader sees its end when the program
// closes the writing side, with the threads started before it was made).
TEST_F(StatPool, DirectoryJobsSeeTheCallersDirectoryAndThreadsHoldNoFiles) {
    char tmpl[] = "/tmp/tspXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, moved = dir + "m";
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    struct stat want;
    ASSERT_EQ(::fstat(dir_fd, &want), 0);
    ASSERT_EQ(::rename(dir.c_str(), moved.c_str()), 0);
    auto caller = std::this_thread::get_id();
    std::atomic<int> same{0}, other{0}, pool_items{0};
    std::atomic<bool> pool_seen{false}, waited{false};
    stat_pool::for_each_in(dir_fd, 256, [&](size_t, int fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && st.st_ino == want.st_ino && st.st_dev == want.st_dev)
            ++same;
        else
            ++other;
        if (std::this_thread::get_id() != caller) {
            ++pool_items;
            pool_seen = true;
        } else if (!waited.exchange(true)) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!pool_seen && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        }
    });
    EXPECT_EQ(same.load(), 256);
    EXPECT_EQ(other.load(), 0);
    EXPECT_GT(pool_items.load(), 0);
    ::close(dir_fd);
    ::rmdir(moved.c_str());

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    stat_pool::set_threads(4);  // started anew, after the pipe was made
    std::atomic<bool> joined{false};
    stat_pool::for_each(256, [&](size_t) {
        if (std::this_thread::get_id() != caller) {
            joined = true;
            return;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!joined && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    });
    ASSERT_TRUE(joined);
    ::close(pipe_fds[1]);
    struct pollfd p = {pipe_fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char byte;
    EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 0);
    ::close(pipe_fds[0]);
}

}  // namespace
