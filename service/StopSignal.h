#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets deliberate waits (latency, stalls, drips) end at once when the service stops.
class StopSignal {
public:
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    // True when the whole time passed, false when the service is stopping.
    bool wait(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_for(lock, time, [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};
