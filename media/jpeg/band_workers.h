// A small fixed pool of threads that run one job per band and wait for all of
// them: the encoder's bands of restart intervals, without a thread start per image.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kmedia::jpeg {

class BandWorkers {
public:
    explicit BandWorkers(int extra_threads);
    ~BandWorkers();
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    // Runs job(0) .. job(bands - 1), band bands - 1 on the calling thread, and
    // returns when all have finished. bands is at most extra_threads + 1.
    void run(int bands, const std::function<void(int)>& job);

private:
    void loop(int index);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int)>* job_ = nullptr;
    int active_ = 0;       // workers taking part in the current run
    int pending_ = 0;      // of those, still running
    unsigned generation_ = 0;
    bool stop_ = false;
};

} // namespace kmedia::jpeg
