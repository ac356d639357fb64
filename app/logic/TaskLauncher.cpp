#include "FlagScope.h"
#include "Main.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A pass starts at most one line per this time: at most 100 lines a second.
constexpr auto kLineSlot = std::chrono::milliseconds(10);

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The end of the time slot of a line that starts at lineStart. Slots follow one another on a
// 10 ms grid, so the pause after a line is what is left of its slot: the line's own work (the
// pumps, starting its worker) and the sleep's overshoot do not slow the pass down. A line that
// starts after its slot has already passed (a long throttle wait, a modal box) starts a new
// grid instead of catching up, so lines never start faster than one per slot.
Clock::time_point slotEnd(Clock::time_point previousSlotEnd, Clock::time_point lineStart) {
    if (lineStart < previousSlotEnd + kLineSlot)
        return previousSlotEnd + kLineSlot;
    return lineStart + kLineSlot;
}

} // namespace

void TForm1::LaunchTasks() {
    FlagScope working(FWorking);
    // The pass works on its own copy: lines dropped during the pass wait for a later one.
    const QStringList passList = ops_.copyLines(Ctl::memoAddrList);
    FApiKey = ops_.text(Ctl::edAPIKey);
    FAPIUrl = ops_.text(Ctl::edAPIUrl);
    const qsizetype lineCount = passList.size();
    --FUnknownRetries;
    ops_.setText(Ctl::NumRetrLeftLabel, QString::number(FUnknownRetries));
    FMaxThreads = ops_.spinValue(Ctl::SpinEdit2);
    FRequestRetries = ops_.spinValue(Ctl::seRequestRetries);

    Clock::time_point lineSlotEnd{}; // long past: the first line starts the grid
    for (qsizetype i = 0; i < lineCount; ++i) {
        lineSlotEnd = slotEnd(lineSlotEnd, Clock::now());
        ops_.pump();
        const QString& line = passList.at(i);
        const QString address = ExtractAddress(CleanAddressLine(line));
        if (CheckEmailSyntax(address)) {
            auto worker = std::make_unique<TVerificationThread>();
            worker->FReadTimeout = FReadTimeout;
            worker->FExtraInfo = address;
            worker->FriginalInfo = line;
            worker->FTaskNumber = int(i);
            worker->FUrl = FAPIUrl + QStringLiteral("/CheckEmail/") + FApiKey + QLatin1Char('/') + address;
            worker->FreeOnTerminate = true;
            worker->FRequestRetries = FRequestRetries;
            worker->clientOptions = clientOptions;
            TVerificationThread::Start(std::move(worker));
            ++FThreadCounter;
            ops_.pump();
        }
        // Throttle: FMaxThreads is read afresh at every test, since a pump may change it.
        if (FThreadCounter >= FMaxThreads && !FTerminateThreads) {
            do {
                sleepMs(1);
                ops_.pump();
            } while (FThreadCounter >= FMaxThreads);
        }
        if (FTerminateThreads)
            return;
        // The pause after every line, skipped or not; the window is not serviced meanwhile.
        std::this_thread::sleep_until(lineSlotEnd);
    }
    AddStatus(QStringLiteral("Waiting for all threads."));
    while (FThreadCounter > 0) {
        sleepMs(1);
        ops_.pump();
    }
}
