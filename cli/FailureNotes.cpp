#include "FailureNotes.h"

#include "ResultField.h"

void FailureNotes::add(const QString& url, const HttpResult& failure) {
    const QString address = url.section(QLatin1Char('/'), -1);
    const std::lock_guard lock(mutex_);
    failures_.insert(address, failure);
}

std::optional<HttpResult> FailureNotes::take(const QString& address) {
    const std::lock_guard lock(mutex_);
    const auto found = failures_.find(address);
    if (found == failures_.end())
        return std::nullopt;
    HttpResult failure = found.value();
    failures_.erase(found);
    return failure;
}

QString FailureKindText(const HttpResult& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
        return QStringLiteral("HTTP status %1").arg(failure.code);
    case FailureKind::ClosedGracefully:
        return QStringLiteral("connection closed");
    case FailureKind::SocketError:
        return QStringLiteral("socket error %1").arg(failure.code);
    case FailureKind::ClientLibrary: {
        static const QHash<QString, QString> names{
            {QStringLiteral("EIdReadTimeout"), QStringLiteral("read time-out")},
            {QStringLiteral("EIdConnectTimeout"), QStringLiteral("connect time-out")},
            {QStringLiteral("EAnswerTimeout"), QStringLiteral("answer too slow")},
            {QStringLiteral("EAnswerTooLarge"), QStringLiteral("answer too large")},
            {QStringLiteral("ETlsError"), QStringLiteral("TLS")},
            {QStringLiteral("EUrlError"), QStringLiteral("URL")},
            {QStringLiteral("EProxyError"), QStringLiteral("proxy")},
        };
        return names.value(failure.typeName, QStringLiteral("client error"));
    }
    case FailureKind::None:
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("error");
}

QString FailureDetailText(const HttpResult& failure) {
    // A socket error's message is "Socket Error # N" and the system's text on a line of its own.
    QString text =
        failure.kind == FailureKind::SocketError ? failure.message.section(QStringLiteral("\r\n"), 1) : failure.message;
    if (text.isEmpty())
        text = failure.message;
    return BlankControls(text).simplified();
}
