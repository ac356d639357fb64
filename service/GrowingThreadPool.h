#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs the connections' jobs on up to `most` threads, started only when every running thread is
// busy: thousands of threads are there when a load needs them, while a service that sees a few
// requests starts and stops at once.
class GrowingThreadPool : public httplib::TaskQueue {
public:
    explicit GrowingThreadPool(size_t most) : most_(most) {}
    ~GrowingThreadPool() override { shutdown(); }

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

private:
    void work();

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};
