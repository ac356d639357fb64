#include "RunReport.h"

#include "UsefulTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

int CountAddresses(const QStringList& lines) {
    int count = 0;
    for (const QString& line : lines)
        if (CheckEmailSyntax(ExtractAddress(CleanAddressLine(line))))
            ++count;
    return count;
}

void RunTally::statusLine(const QString& line) {
    // A recorded result logs "MSG: <seconds>s <answer>."; a failed request's answer is the
    // client's text that begins with "Error ".
    static const QRegularExpression result(QStringLiteral(R"(^MSG: (\d*\D?\d)?s (.*)\.$)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = result.match(line);
    if (!match.hasMatch())
        return;
    ++results;
    if (match.capturedView(2).startsWith(QStringLiteral("Error ")))
        ++failedRequests;
}

QString RunSummary::line() const {
    QString text = QStringLiteral("%1 in %2: %3 valid, %4 invalid, %5 unknown of %6 addresses, %7 pass%8")
                       .arg(outcome, FormatElapsed(elapsedMs, QLatin1Char(':')))
                       .arg(valid)
                       .arg(invalid)
                       .arg(unknown)
                       .arg(addresses)
                       .arg(passes)
                       .arg(passes == 1 ? QString() : QStringLiteral("es"));
    if (failedRequests > 0)
        text += QStringLiteral(", %1 failed requests").arg(failedRequests);
    return text;
}

QByteArray RunSummary::json() const {
    const QJsonObject object{
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("exitStatus"), exitStatus},
        {QStringLiteral("addresses"), addresses},
        {QStringLiteral("valid"), valid},
        {QStringLiteral("invalid"), invalid},
        {QStringLiteral("unknown"), unknown},
        {QStringLiteral("failedRequests"), failedRequests},
        {QStringLiteral("passes"), passes},
        {QStringLiteral("elapsedSeconds"), double(elapsedMs) / 1000.0},
        {QStringLiteral("outDir"), outDir},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}
