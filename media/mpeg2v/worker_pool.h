// A fixed set of worker threads that run the jobs of one batch in parallel; the
// calling thread joins in. Used to code slices across cores.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kmedia::mpeg2 {

class WorkerPool {
public:
    explicit WorkerPool(int threads);  // total threads including the caller
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs job(i) for i in [0, count) and returns when every job has finished.
    void run(int count, const std::function<void(int)>& job);
    int threads() const { return static_cast<int>(workers_.size()) + 1; }

private:
    void worker_loop();
    void drain();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    unsigned generation_ = 0;
    bool quit_ = false;
};

} // namespace kmedia::mpeg2
