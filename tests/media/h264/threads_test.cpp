// The encoder's threads: the pool that runs a picture's work and the barrier its
// threads meet at between the phases of a picture, hammered from many threads.
// A lost wake-up shows as a hang, which the watchdog turns into a failure.
#include "media/h264/thread_barrier.h"
#include "media/h264/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kmedia::h264::ThreadBarrier;
using kmedia::h264::WorkerPool;

// Fails the whole run when the work does not finish in time: a stuck thread
// cannot be taken back, so waiting on would only hang the suite.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "threads_test: no progress for %lld s, a thread never woke\n",
                               static_cast<long long>(limit.count()));
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

class BarrierPhases : public ::testing::TestWithParam<int> {};

// No thread leaves a phase before every thread has arrived in it, for thousands
// of phases in a row.
TEST_P(BarrierPhases, NobodyLeavesEarly) {
    const int n = GetParam();
    constexpr int kPhases = 4000;
    Watchdog watchdog(std::chrono::seconds(60));
    ThreadBarrier barrier(n);
    std::vector<std::atomic<int>> arrived(kPhases);
    std::atomic<int> early{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&] {
            for (int p = 0; p < kPhases; ++p) {
                arrived[static_cast<size_t>(p)].fetch_add(1);
                barrier.arrive_and_wait();
                if (arrived[static_cast<size_t>(p)].load() != n) early.fetch_add(1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(early.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, BarrierPhases, ::testing::Values(2, 3, 8, 16));

// The pool as the encoder drives it: per picture, every thread works, meets the
// others twice, and the call returns only when all have finished; pictures with
// fewer threads than the pool holds come in between.
TEST(WorkerPool, RunsEveryPictureToTheEnd) {
    Watchdog watchdog(std::chrono::seconds(60));
    WorkerPool pool;
    const int extra = pool.start(7);
    ASSERT_EQ(extra, 7);
    constexpr int kPictures = 3000;
    long long total = 0, expected = 0;
    for (int picture = 0; picture < kPictures; ++picture) {
        const int workers = 1 + picture % (extra + 1);
        ThreadBarrier sync(workers);
        std::atomic<int> before{0}, between{0}, after{0};
        std::atomic<int> wrong{0};
        pool.run(workers, [&](int t) {
            ++before;
            sync.arrive_and_wait();
            if (before.load() != workers) ++wrong;
            ++between;
            sync.arrive_and_wait();
            if (between.load() != workers) ++wrong;
            after += t + 1;
        });
        ASSERT_EQ(wrong.load(), 0) << "picture " << picture;
        total += after.load();
        expected += static_cast<long long>(workers) * (workers + 1) / 2;
    }
    EXPECT_EQ(total, expected);
}

// Pools come and go with the encoder (each stop of the filter opens a new one):
// threads that were never used must still end.
TEST(WorkerPool, EndsUnusedAndUsedThreads) {
    Watchdog watchdog(std::chrono::seconds(60));
    for (int round = 0; round < 200; ++round) {
        WorkerPool pool;
        const int extra = pool.start(3);
        if (round % 2) pool.run(extra + 1, [](int) {});
    }
    SUCCEED();
}

} // namespace
