/*
 * Runs a batch by letting the caller and the workers claim job indices from one atomic counter
 * until it passes count_. run() publishes the batch under the mutex and bumps generation_, which
 * is how sleeping workers recognise new work.
 */
#include "media/mpeg2v/worker_pool.h"

namespace kmedia::mpeg2 {

WorkerPool::WorkerPool(int threads) {
    // Starts at 1 because the caller counts as a thread.
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void WorkerPool::drain() {
    for (;;) {
        const int i = next_.fetch_add(1);
        if (i >= count_) return;
        (*job_)(i);
    }
}

void WorkerPool::run(int count, const std::function<void(int)>& job) {
    if (workers_.empty() || count <= 1) {
        for (int i = 0; i < count; ++i) job(i);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        // Counts every worker, even one that finds no job left, so none can still be reading job_
        // or count_ when run() returns.
        busy_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    drain();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerPool::worker_loop() {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        drain();
        {
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }
}

} // namespace kmedia::mpeg2
