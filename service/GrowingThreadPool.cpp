/*
 * Queues jobs and runs them on worker threads created on demand; the queue, the idle count and the
 * stop flag are shared under one mutex.
 */
#include "GrowingThreadPool.h"

void GrowingThreadPool::enqueue(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // A woken thread still counts as idle until it has the lock again, so the test compares
        // idle threads with all waiting jobs, not with zero.
        if (jobs_.size() > idle_ && threads_.size() < most_)
            threads_.emplace_back([this] { work(); });
    }
    changed_.notify_one();
}

void GrowingThreadPool::shutdown() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the threads out lets join run without the lock, which the workers need to finish,
        // and leaves a second call, as from the destructor, nothing to join.
        threads.swap(threads_);
    }
    changed_.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void GrowingThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // Jobs already queued still run when stopping, so every accepted connection is closed.
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}
