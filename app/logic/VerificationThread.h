#pragma once

#include "RequestClient.h"
#include "UsefulTools.h"

#include <QString>
#include <memory>
#include <optional>

// Verifies one address on a thread of its own, then hands its result to the main thread and
// waits there until PublishResult has recorded it. The object frees itself when its thread ends.
class TVerificationThread {
public:
    TVerificationThread() = default;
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
    QString FEInfo;
    std::optional<Verdict> FVerdict; // none while the worker failed before deciding it
    QString FEInfoANSI;
    QString FWriteStringToFile;
    int FReadTimeout = 0;
    int FTaskNumber = 0;
    int FResponseTime = 0;
    int FRequestRetries = 0;
    bool FreeOnTerminate = false;
    // The request client's settings, from the launcher.
    ClientOptions clientOptions;
    // Set by FetchUrl: its last attempt failed, so its text is a failure's and no answer.
    bool requestFailed = false;
};
