#include "VerificationThread.h"

#include "FailureClassification.h"
#include "FileIo.h"
#include "RequestClient.h"
#include "SecretMask.h"
#include "WorkerTexts.h"

#include <chrono>
#include <exception>
#include <pthread.h>
#include <stdexcept>

namespace {

// Thousands of workers may be outstanding: a small stack keeps each of them cheap.
constexpr size_t workerStackSize = 256 * 1024;

void* runWorker(void* arg) {
    std::unique_ptr<TVerificationThread> worker(static_cast<TVerificationThread*>(arg));
    try {
        worker->Execute();
    } catch (...) {
        // A failure inside Execute ends the thread after the hand-off; nothing is left to report.
    }
    return nullptr;
}

} // namespace

void TVerificationThread::Start(std::unique_ptr<TVerificationThread> worker) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, workerStackSize);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, runWorker, worker.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("Cannot start a worker thread: " + ErrnoText(error).toStdString());
    worker.release();
}

QString TVerificationThread::FetchUrl(const QString& url, int timeoutMs) {
    const QString& key = task_.apiKey;
    ClientOptions options = task_.clientOptions;
    options.onFailure = [this, &key, next = task_.clientOptions.onFailure](const QString& failedUrl,
                                                                           const HttpResult& failure) {
        const QString hint = FailureHint(failure);
        result_.failureReason = FailureReason(failure, key) + (hint.isEmpty() ? QString() : u' ' + hint);
        // The kind is the program's own words; the text may echo what the service sent.
        result_.failure = FailureKindText(failure) + QStringLiteral(": ") + MaskSecret(FailureDetailText(failure), key);
        if (next)
            next(MaskSecret(failedUrl, key), MaskedFailure(failure, key));
    };
    FetchResult fetched = ::FetchUrl(
        url, timeoutMs, task_.FRequestRetries,
        [this, &key](const QString& line) { log_.LogMsg(MaskSecret(line, key), StatusSource::FailedRequest); },
        options);
    result_.requestFailed = fetched.failed;
    result_.slowDown = fetched.slowDown;
    result_.retryAfterMs = fetched.retryAfterMs;
    return MaskSecret(fetched.text, key);
}

void TVerificationThread::Execute() {
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    try {
        result_.FJson = FetchUrl(task_.FUrl, task_.FReadTimeout);
        result_.FResponseTime = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        WorkerTexts texts = DeriveWorkerTexts(result_.FJson, task_.FExtraInfo, task_.FriginalInfo);
        result_.FEInfoANSI = std::move(texts.eInfoAnsi);
        result_.FWriteStringToFile = std::move(texts.writeStringToFile);
        // A failed request gives no verdict, whatever its failure's text holds.
        result_.verdict = result_.requestFailed ? Verdict::Unknown : texts.verdict;
    } catch (...) {
        failure = std::current_exception();
    }
    // The hand-off runs however the steps above ended, so the run never waits for this worker.
    handOff_(std::move(task_), std::move(result_));
    if (failure)
        std::rethrow_exception(failure);
}
