#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

// Ctrl+C (SIGINT), SIGTERM and SIGHUP as the Stop button (SIGINT and SIGHUP only when they were
// not ignored at start, as under nohup): a thread of its own waits for them and hands each one to
// the main thread, where it arrives in the event loop as an ordinary event. The
// first runs onStop, every later one onAbort. No other thread ever sees the signals, so no request
// is interrupted by one. A signal the main thread leaves unheard for 5 s ends the program at once.
class StopSignals {
public:
    // Blocks the signals in the calling thread and in every thread it starts afterwards, and
    // starts the waiting thread. Call it first thing in main, before any other thread exists.
    static void takeOver();

    // Needs the application object; events arrive while it processes events.
    StopSignals(std::function<void()> onStop, std::function<void()> onAbort);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void received();

    std::function<void()> onStop_;
    std::function<void()> onAbort_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
};
