#pragma once

#include "RequestClient.h"
#include "UsefulTools.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class RunEngine;

// Verifies one address on a thread of its own, then hands its result to the engine on the main
// thread and waits there until PublishResult has recorded it. The object frees itself when its
// thread ends.
class TVerificationThread {
public:
    explicit TVerificationThread(RunEngine& engine) : engine_(engine) {}
    TVerificationThread(const TVerificationThread&) = delete;
    TVerificationThread& operator=(const TVerificationThread&) = delete;

    // Starts the filled worker on a detached thread with a small stack; from then on the worker
    // owns itself. Throws std::runtime_error when the system refuses the thread (the worker is
    // then freed here).
    static void Start(std::unique_ptr<TVerificationThread> worker);

    void Execute();
    QString FetchUrl(const QString& url, int timeoutMs);
    void PublishResult();

    // Fields, in their declared order. Only the worker writes them before the hand-off; the main
    // thread reads them during the hand-off, while the worker waits.
    QString FUrl;
    QString FJson;
    QString FExtraInfo;
    QString FriginalInfo;
    std::optional<Verdict> FVerdict; // none while the worker failed before deciding it
    QString FEInfoANSI;
    QString FWriteStringToFile;
    int FReadTimeout = 0;
    int FTaskNumber = 0; // the line's index in its pass, reported with the result
    int FResponseTime = 0;
    int FRequestRetries = 0;
    bool FreeOnTerminate = false;
    // The request client's settings, from the launcher.
    ClientOptions clientOptions;
    // The pass that started the worker, from 1.
    int pass = 0;
    // Later lines of the pass that hold the same address, with their indexes: each gets its own
    // result from this worker's answer (a run that asks each address once).
    QList<std::pair<int, QString>> sameAddressLines;
    // Set by FetchUrl: its last attempt failed, so its text is a failure's and no answer.
    bool requestFailed = false;

private:
    // Records the result of one input line: page, counter, files.
    void recordLine(Verdict verdict, const QString& inputLine, const QString& shownText, const QString& resultLine,
                    int lineNumber);

    RunEngine& engine_;
};
