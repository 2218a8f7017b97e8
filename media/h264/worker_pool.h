// Threads started once and reused for every picture, so that coding a
// picture never has to create a thread (or fail to).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kmedia::h264 {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts up to `extra` threads besides the caller's; returns how many started.
    int start(int extra);
    // Runs task(0) on the calling thread and task(1..count-1) on the pool, all
    // at once, and returns when every one has finished. count <= 1 + started.
    void run(int count, const std::function<void(int)>& task);

private:
    void loop(int index);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    int remaining_ = 0;
    unsigned generation_ = 0;
    bool stop_ = false;
};

} // namespace kmedia::h264
