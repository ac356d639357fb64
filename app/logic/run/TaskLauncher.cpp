#include "ApiUrl.h"
#include "FlagScope.h"
#include "RunEngine.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

#include <QHash>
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

// For each line that holds an address first in the list, the later lines holding the same one.
QHash<qsizetype, QList<std::pair<int, QString>>> linesByFirstOccurrence(const QStringList& lines) {
    QHash<QString, qsizetype> first;
    QHash<qsizetype, QList<std::pair<int, QString>>> later;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString address = WellFormedAddress(lines.at(i));
        if (address.isEmpty())
            continue;
        const auto found = first.constFind(address);
        if (found == first.constEnd())
            first.insert(address, i);
        else
            later[*found].append({int(i), lines.at(i)});
    }
    return later;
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

    QHash<qsizetype, QList<std::pair<int, QString>>> sameAddressLines;
    QHash<qsizetype, qsizetype> firstLineWithItsAddress; // for the lines answered with an earlier one
    if (askEachAddressOnce) {
        sameAddressLines = linesByFirstOccurrence(passList);
        for (auto it = sameAddressLines.cbegin(); it != sameAddressLines.cend(); ++it)
            for (const auto& [index, line] : it.value())
                firstLineWithItsAddress.insert(index, it.key());
    }
    // Lines from index on that hold an address no worker of this pass has been started for.
    const auto linesNotAsked = [&](qsizetype from) {
        int count = 0;
        for (qsizetype j = from; j < lineCount; ++j)
            if (!WellFormedAddress(passList.at(j)).isEmpty() && firstLineWithItsAddress.value(j, from) >= from)
                ++count;
        return count;
    };

    Clock::time_point lineSlotEnd{}; // long past: the first line starts the grid
    for (qsizetype i = 0; i < lineCount; ++i) {
        lineSlotEnd = slotEnd(lineSlotEnd, Clock::now(), lineSlot);
        host_.pump();
        const QString& line = passList.at(i);
        const QString address = ExtractAddress(CleanAddressLine(line));
        if (CheckEmailSyntax(address) && !firstLineWithItsAddress.contains(i)) {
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
            worker->sameAddressLines = sameAddressLines.value(i);
            try {
                TVerificationThread::Start(std::move(worker));
            } catch (...) {
                firstUnaskedLine_ = i;
                if (passNumber_ == 1)
                    neverAskedLines_ = linesNotAsked(i);
                throw;
            }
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
        firstUnaskedLine_ = i + 1;
        if (FTerminateThreads) {
            // Only the first pass walks lines that no earlier pass asked.
            if (passNumber_ == 1)
                neverAskedLines_ = linesNotAsked(i + 1);
            return;
        }
        // The pause after every line, skipped or not; the window is not serviced meanwhile.
        std::this_thread::sleep_until(lineSlotEnd);
    }
    AddStatus(QStringLiteral("Waiting for all threads."));
    while (FThreadCounter > 0) {
        sleepMs(1);
        host_.pump();
    }
}
