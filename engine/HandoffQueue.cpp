#include "HandoffQueue.h"

#include <exception>

struct HandoffQueue::Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

HandoffQueue::HandoffQueue(std::function<void()> wake, std::function<void(const char*)> onError)
    : mainThread_(std::this_thread::get_id()), wake_(std::move(wake)), onError_(std::move(onError)) {}

void HandoffQueue::queue(Task task) {
    if (onMainThread()) {
        Item item{std::move(task)};
        run(item);
        return;
    }
    push(Item{std::move(task)});
}

void HandoffQueue::synchronize(Task task) {
    if (onMainThread()) {
        Item item{std::move(task)};
        run(item);
        return;
    }
    Waiter waiter;
    push(Item{std::move(task), &waiter});
    std::unique_lock lock(waiter.mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
}

void HandoffQueue::push(Item item) {
    bool wakeNow = false;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (!wakePending_) {
            wakePending_ = true;
            wakeNow = true;
        }
    }
    if (wakeNow && wake_)
        wake_();
}

std::size_t HandoffQueue::drain() {
    std::vector<Item> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(items_);
        wakePending_ = false;
    }
    for (Item& item : batch)
        run(item);
    return batch.size();
}

void HandoffQueue::run(Item& item) {
    // An item that fails must neither stop the rest of its batch nor leave its worker waiting.
    try {
        item.task();
    } catch (const std::exception& e) {
        if (onError_)
            onError_(e.what());
    } catch (...) {
        if (onError_)
            onError_("Unknown error");
    }
    item.task = nullptr;
    if (item.waiter) {
        std::lock_guard lock(item.waiter->mutex);
        item.waiter->finished = true;
        item.waiter->done.notify_one();
    }
}
