#pragma once

#include "RunHost.h"
#include "RunObserver.h"

#include <QString>

// A log line from any thread, handed to the status log on the main thread.
class TLog {
public:
    TLog(RunHost& host, RunObserver& observer) : host_(host), observer_(observer) {}
    void LogMsg(const QString& message) const;

private:
    RunHost& host_;
    RunObserver& observer_;
};
