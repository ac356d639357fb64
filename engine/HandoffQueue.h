#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The one queue through which worker threads reach the main thread: log lines (queue, no wait)
// and result hand-offs (synchronize, the worker waits). A drain takes the items waiting at that
// moment as one batch and runs them in order; an item that pumps starts a nested drain, which
// takes only what was queued since, so those run before the rest of the outer batch.
class HandoffQueue {
public:
    using Task = std::function<void()>;
    // wake: asks the main thread to drain soon; called from any thread, at most once per batch.
    // onError: reports an error that escaped an item (main thread).
    HandoffQueue(std::function<void()> wake, std::function<void(const char*)> onError);

    void queue(Task task);
    void synchronize(Task task);
    // Main thread: runs one batch. Returns the number of items run.
    std::size_t drain();
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    struct Waiter;
    struct Item {
        Task task;
        Waiter* waiter = nullptr; // set for synchronize items
    };
    void push(Item item);
    void run(Item& item);

    const std::thread::id mainThread_;
    std::function<void()> wake_;
    std::function<void(const char*)> onError_;
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    bool wakePending_ = false;
};
