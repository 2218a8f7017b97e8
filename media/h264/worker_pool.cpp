/*
 * Keeps threads asleep around one mutex-guarded job slot. Posting a job bumps a generation
 * counter; threads whose index is below the job's count run it and count down, while the caller
 * runs index 0 and then waits. The slot holds a bare pointer, valid because run returns only after
 * the last participant has counted down.
 */
#include "media/h264/worker_pool.h"

#include <system_error>

namespace kmedia::h264 {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

int WorkerPool::start(int extra) {
    for (int i = 0; i < extra; ++i) {
        try {
            // Indices start at 1 because run keeps 0 for the caller.
            threads_.emplace_back(&WorkerPool::loop, this, static_cast<int>(threads_.size()) + 1);
        } catch (const std::system_error&) {
            break;  // run with the threads we have
        }
    }
    return static_cast<int>(threads_.size());
}

void WorkerPool::run(int count, const std::function<void(int)>& task) {
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        count_ = count;
        remaining_ = count - 1;
        ++generation_;
    }
    wake_.notify_all();
    task(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return remaining_ <= 0; });
    task_ = nullptr;
}

void WorkerPool::loop(int index) {
    unsigned seen = 0;
    for (;;) {
        const std::function<void(int)>* task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            // Recorded before the index test, so a thread that sits this run out sleeps until the
            // next one instead of spinning.
            seen = generation_;
            if (index >= count_) continue;
            task = task_;
        }
        (*task)(index);
        {
            std::lock_guard lock(mutex_);
            --remaining_;
        }
        done_.notify_one();
    }
}

} // namespace kmedia::h264
