// A reusable barrier for the encoder's threads, on a mutex and a condition
// variable. Not std::barrier: libstdc++ (GCC 12) waits there through
// std::atomic::wait, and where it has no futex (Windows) it reads the awaited
// value before taking the lock it then sleeps under, with the notifier changing
// the value and notifying without that lock. A wake-up between the read and the
// sleep is lost and the thread sleeps for ever: with a few threads per picture
// the encoder hung within seconds, and with it the filter's Stop.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kmedia::h264 {

class ThreadBarrier {
public:
    explicit ThreadBarrier(int count) : count_(count), left_(count) {}
    ThreadBarrier(const ThreadBarrier&) = delete;
    ThreadBarrier& operator=(const ThreadBarrier&) = delete;

    // Returns once `count` threads have arrived in this phase; then the next begins.
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        const unsigned phase = phase_;
        if (--left_ == 0) {
            left_ = count_;
            ++phase_;
            lock.unlock();
            all_arrived_.notify_all();
            return;
        }
        all_arrived_.wait(lock, [&] { return phase_ != phase; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_arrived_;
    const int count_;
    int left_;
    unsigned phase_ = 0;
};

} // namespace kmedia::h264
