#include "ApiUrl.h"
#include "FlagScope.h"
#include "RunEngine.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The end of the time slot of a line that starts at lineStart. Slots follow one another on a
// fixed grid, so the pause after a line is what is left of its slot: the line's own work (the
// pumps, starting its worker) and the sleep's overshoot do not slow the pass down. A line that
// starts after its slot has already passed (a long throttle wait, a modal box) starts a new
// grid instead of catching up, so lines never start faster than one per slot.
Clock::time_point slotEnd(Clock::time_point previousSlotEnd, Clock::time_point lineStart, Clock::duration slot) {
    if (lineStart < previousSlotEnd + slot)
        return previousSlotEnd + slot;
    return lineStart + slot;
}

} // namespace

void RunEngine::LaunchTasks() {
    FlagScope working(FWorking);
    // The pass works on its own copy: lines dropped during the pass wait for a later one.
    const QStringList passList = host_.passLines();
    const RunSettings settings = host_.runSettings();
    FApiKey = settings.apiKey;
    FAPIUrl = settings.apiUrl;
    const qsizetype lineCount = passList.size();
    --FUnknownRetries;
    observer_.passStarted(++passNumber_, FUnknownRetries);
    FMaxThreads = settings.maxThreads;
    FRequestRetries = settings.requestRetries;

    Clock::time_point lineSlotEnd{}; // long past: the first line starts the grid
    for (qsizetype i = 0; i < lineCount; ++i) {
        lineSlotEnd = slotEnd(lineSlotEnd, Clock::now(), lineSlot);
        host_.pump();
        const QString& line = passList.at(i);
        const QString address = ExtractAddress(CleanAddressLine(line));
        if (CheckEmailSyntax(address)) {
            auto worker = std::make_unique<TVerificationThread>(*this);
            worker->FReadTimeout = FReadTimeout;
            worker->FExtraInfo = address;
            worker->FriginalInfo = line;
            worker->FTaskNumber = int(i);
            worker->FUrl = VerificationUrl(FAPIUrl, FApiKey, address);
            worker->FreeOnTerminate = true;
            worker->FRequestRetries = FRequestRetries;
            worker->clientOptions = clientOptions;
            worker->pass = passNumber_;
            TVerificationThread::Start(std::move(worker));
            ++FThreadCounter;
            host_.pump();
        }
        // Throttle: FMaxThreads is read afresh at every test, since a pump may change it.
        if (FThreadCounter >= FMaxThreads && !FTerminateThreads) {
            do {
                sleepMs(1);
                host_.pump();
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
        host_.pump();
    }
}
