/*
 * Runs one pass over the address lines, starting a worker thread for each line whose address
 * passes the syntax check and holding back once the running count reaches the limit. This method
 * only raises FThreadCounter, so its waits rely on the count falling while they sleep and pump.
 */
#include "FlagScope.h"
#include "Main.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

#include <chrono>
#include <thread>

namespace {

void sleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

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

    for (qsizetype i = 0; i < lineCount; ++i) {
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
            TVerificationThread::Start(std::move(worker));
            ++FThreadCounter;
            ops_.pump();
        }
        // Throttle: FMaxThreads is read afresh at every test, since a pump may change it.
        if (FThreadCounter >= FMaxThreads && !FTerminateThreads) {
            // A stop requested in here does not break the wait: with a limit of 3 and 3 running,
            // it holds until the count is 2.
            do {
                sleepMs(1);
                ops_.pump();
            } while (FThreadCounter >= FMaxThreads);
        }
        // A stop skips the final wait, so workers already started may still be running on return.
        if (FTerminateThreads)
            return;
        sleepMs(10);
    }
    AddStatus(QStringLiteral("Waiting for all threads."));
    while (FThreadCounter > 0) {
        sleepMs(1);
        ops_.pump();
    }
}
