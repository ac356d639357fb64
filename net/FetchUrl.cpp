#include "RequestClient.h"

#include <chrono>
#include <thread>

namespace {

QString logMessage(const HttpResult& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
        return QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: ") + QString::number(failure.code) +
               QStringLiteral("\r\nError message") + failure.message;
    case FailureKind::ClosedGracefully:
        return QStringLiteral("Indy reports, that connection was closed gracefully!");
    case FailureKind::SocketError:
        return QStringLiteral("Indy raised a socket error!\r\nError code: ") + QString::number(failure.code) +
               QStringLiteral("\r\nError message") + failure.message;
    case FailureKind::ClientLibrary:
        return QStringLiteral("Indy raised an exception!\r\nException class: ") + failure.typeName +
               QStringLiteral("\r\nError message: ") + failure.message;
    case FailureKind::None:
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("Exception has been raised!");
}

QString resultText(const HttpResult& failure) {
    // A socket error's code and message stay in the log only.
    if (failure.kind == FailureKind::SocketError)
        return QStringLiteral("Error ");
    return QStringLiteral("Error ") + failure.message;
}

} // namespace

QString FetchUrl(const QString& url, int timeoutMs, int requestRetries, const LogFn& log) {
    if (requestRetries <= 0)
        return {};
    HttpRequest request;
    request.url = url;
    request.connectTimeoutMs = timeoutMs;
    request.readTimeoutMs = timeoutMs;
    request.headers = {{"Content-Type", "application/json"}};
    HttpResult last;
    for (int left = requestRetries; left > 0;) {
        last = HttpGet(request);
        if (last.kind == FailureKind::None)
            return last.body;
        if (--left > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(TestClientOptions().retryPauseMs));
    }
    log(logMessage(last));
    return resultText(last);
}
