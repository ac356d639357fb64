#include "RunReport.h"

#include "UsefulTools.h"

#include <QJsonDocument>
#include <QJsonObject>

int CountAddresses(const QStringList& lines) {
    int count = 0;
    for (const QString& line : lines)
        if (CheckEmailSyntax(ExtractAddress(CleanAddressLine(line))))
            ++count;
    return count;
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
