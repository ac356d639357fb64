#pragma once

#include "RequestClient.h"
#include "TLog.h"
#include "WorkerTexts.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What one worker is to verify; filled by the run engine when the line has its slot.
struct VerificationTask {
    QString FExtraInfo;   // the checked address
    QString FriginalInfo; // the input line as it stood in the pass's list
    int FTaskNumber = 0;  // the line's index in its pass
    QString FUrl;
    int FRequestRetries = 0;
    int FReadTimeout = 0; // milliseconds
    ClientOptions clientOptions;
    int pass = 0; // from 1
    // Later lines of the pass that hold the same address, with their indexes: each gets its own
    // result from this worker's answer (a run that asks each address once).
    QList<std::pair<int, QString>> sameAddressLines;
    // Masked out of every text that came back, should a service echo the request's path.
    QString apiKey;
};

// What the worker found; the engine records it on the main thread.
struct VerificationResult {
    QString FJson;      // the answer, a failure's "Error ..." text, or empty
    QString FEInfoANSI; // address, comma and status code: the Valid and Invalid pages' line
    QString FWriteStringToFile;
    std::optional<Verdict> verdict; // none when the worker failed before deciding it
    int FResponseTime = -1;
    bool requestFailed = false; // the last attempt failed: FJson is the failure's text, no answer
    QString failureReason;      // why it failed, on one line with a hint where one fits; key masked
    QString failure;            // its kind and text on one line; key masked in the text
    // The service asked to slow down (a 429, or a 503 with Retry-After): no answer about the address.
    bool slowDown = false;
    int retryAfterMs = -1; // the wait it named; -1: none
};

// Verifies one address on a thread of its own, hands its result on and ends: it never waits for
// the main thread. The object frees itself when its thread ends.
class TVerificationThread {
public:
    // Takes the task and the result to the main thread, where the engine records them.
    using HandOff = std::function<void(VerificationTask, VerificationResult)>;
    TVerificationThread(TLog log, HandOff handOff, VerificationTask task)
        : log_(std::move(log)), handOff_(std::move(handOff)), task_(std::move(task)) {}
    TVerificationThread(const TVerificationThread&) = delete;
    TVerificationThread& operator=(const TVerificationThread&) = delete;

    // Starts the worker on a detached thread with a small stack; from then on the worker owns
    // itself. Throws std::runtime_error when the system refuses the thread (the worker is then
    // freed here).
    static void Start(std::unique_ptr<TVerificationThread> worker);

    void Execute();

private:
    QString FetchUrl(const QString& url, int timeoutMs);

    const TLog log_;
    const HandOff handOff_;
    VerificationTask task_;
    VerificationResult result_;
};
