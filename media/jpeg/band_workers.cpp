/*
 * Runs numbered bands on a fixed set of threads plus the caller. A run publishes the job, the
 * number of workers taking part and a new generation under the mutex, then works through its own
 * share and sleeps until the last worker reports.
 */
#include "media/jpeg/band_workers.h"
#include <algorithm>

namespace kmedia::jpeg {

BandWorkers::BandWorkers(int extra_threads) {
    for (int i = 0; i < extra_threads; ++i) threads_.emplace_back([this, i] { loop(i); });
}

BandWorkers::~BandWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (auto& t : threads_) t.join();
}

void BandWorkers::run(int bands, const std::function<void(int)>& job) {
    // Workers take the lowest bands, one each: with 4 bands and 2 threads, they run 0 and 1 and
    // the caller runs 2 and 3.
    const int workers = std::min<int>(bands - 1, static_cast<int>(threads_.size()));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        active_ = workers;
        pending_ = workers;
        ++generation_;
    }
    if (workers > 0) start_.notify_all();
    for (int b = workers; b < bands; ++b) job(b);  // the caller takes the rest
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void BandWorkers::loop(int index) {
    unsigned seen = 0;
    for (;;) {
        const std::function<void(int)>* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The generation test stops a worker from running the same job twice, and the index
            // test keeps surplus workers asleep.
            start_.wait(lock, [&] { return stop_ || (generation_ != seen && index < active_); });
            if (stop_) return;
            seen = generation_;
            job = job_;
        }
        (*job)(index);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0) done_.notify_one();
    }
}

} // namespace kmedia::jpeg
