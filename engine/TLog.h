#pragma once

#include "MainThreadPost.h"
#include "RunObserver.h"

#include <QString>
#include <memory>
#include <thread>

// A log line from any thread, for the status log on the main thread. A worker's lines are posted
// the way its result is, so they come before it.
class TLog {
public:
    TLog(std::shared_ptr<MainThreadPost> post, RunObserver& observer)
        : post_(std::move(post)), observer_(observer), mainThread_(std::this_thread::get_id()) {}
    void LogMsg(const QString& message, StatusSource source = StatusSource::Run) const;

private:
    std::shared_ptr<MainThreadPost> post_;
    RunObserver& observer_;
    std::thread::id mainThread_;
};
