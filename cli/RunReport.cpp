#include "RunReport.h"

#include "Formatting.h"
#include "WorkerTexts.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One line of compact JSON. C1 controls, which JSON may carry raw, are escaped, so that text
// from the service cannot drive a terminal that shows the line.
QByteArray jsonLine(const QJsonObject& object) {
    const QByteArray raw = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray line;
    line.reserve(raw.size() + 1);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<unsigned char>(raw.at(i));
        const auto next = i + 1 < raw.size() ? static_cast<unsigned char>(raw.at(i + 1)) : 0;
        if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            line += "\\u00" + QByteArray::number(next, 16);
            ++i;
        } else {
            line += char(byte);
        }
    }
    return line + '\n';
}

QString verdictName(const std::optional<Verdict>& verdict) {
    if (!verdict)
        return QString();
    switch (*verdict) {
    case Verdict::Valid:
        return QStringLiteral("valid");
    case Verdict::Invalid:
        return QStringLiteral("invalid");
    case Verdict::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

QString RunSummary::line() const {
    QString text = QStringLiteral("%1 in %2: %3 valid, %4 invalid, %5 unknown of %6, %7")
                       .arg(outcome, FormatDuration(elapsedMs, QLatin1Char(':')))
                       .arg(valid)
                       .arg(invalid)
                       .arg(unknown)
                       .arg(CountOf(addresses, u"address", u"addresses"), CountOf(passes, u"pass", u"passes"));
    if (linesSkipped > 0)
        text += QStringLiteral(", %1 already answered").arg(CountOf(linesSkipped, u"line", u"lines"));
    if (linesNeverAsked > 0)
        text += QStringLiteral(", %1 never asked").arg(CountOf(linesNeverAsked, u"line", u"lines"));
    if (failedRequests > 0)
        text += QStringLiteral(", ") + CountOf(failedRequests, u"failed request", u"failed requests");
    if (unanswered > 0)
        text += QStringLiteral(", %1 unanswered").arg(CountOf(unanswered, u"address", u"addresses"));
    if (lostResultLines > 0)
        text += QStringLiteral(", %1 lost").arg(CountOf(lostResultLines, u"result line", u"result lines"));
    if (threadCapHeldMs > 0)
        text +=
            QStringLiteral(", the thread cap held the pace for %1 s").arg(double(threadCapHeldMs) / 1000, 0, 'f', 1);
    return text;
}

QByteArray RunSummary::json() const {
    if (quotaOnly)
        return jsonLine({{QStringLiteral("outcome"), outcome},
                         {QStringLiteral("exitStatus"), exitStatus},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("quota"), quota ? QJsonValue(*quota) : QJsonValue(QJsonValue::Null)}});
    QJsonValue files = QJsonValue::Null;
    if (!outDir.isEmpty() && filesMade) {
        const QDir dir(outDir);
        files = QJsonObject{{QStringLiteral("valid"), dir.filePath(ValidResultsFile)},
                            {QStringLiteral("invalid"), dir.filePath(InvalidResultsFile)},
                            {QStringLiteral("unknown"), dir.filePath(UnknownResultsFile)},
                            {QStringLiteral("all"), dir.filePath(AllResultsFile)}};
    }
    return jsonLine({
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("exitStatus"), exitStatus},
        {QStringLiteral("message"), message},
        {QStringLiteral("linesRead"), linesRead},
        {QStringLiteral("addresses"), addresses},
        {QStringLiteral("linesWithoutAddress"), linesRead - addresses},
        {QStringLiteral("linesSkipped"), linesSkipped},
        {QStringLiteral("linesNeverAsked"), linesNeverAsked},
        {QStringLiteral("valid"), valid},
        {QStringLiteral("invalid"), invalid},
        {QStringLiteral("unknown"), unknown},
        {QStringLiteral("requests"), requests},
        {QStringLiteral("failedRequests"), failedRequests},
        {QStringLiteral("unanswered"), unanswered},
        {QStringLiteral("lostResultLines"), lostResultLines},
        {QStringLiteral("passes"), passes},
        {QStringLiteral("seconds"), double(elapsedMs) / 1000.0},
        {QStringLiteral("outDir"), outDir.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(outDir)},
        {QStringLiteral("files"), files},
    });
}

QByteArray ResultJson(const RecordedResult& result, int lineNumber) {
    // The code as the result files hold it: the shown text is the address, a comma and the code.
    const QString statusCode = result.shownText.mid(result.address.size() + 1);
    const QString verdict = verdictName(result.verdict);
    return jsonLine({
        {QStringLiteral("line"), lineNumber},
        {QStringLiteral("input"), result.inputLine},
        {QStringLiteral("address"), result.address},
        {QStringLiteral("verdict"), verdict.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(verdict)},
        {QStringLiteral("statusCode"), statusCode},
        {QStringLiteral("ms"), result.responseMs},
        {QStringLiteral("pass"), result.pass},
        {QStringLiteral("requestFailed"), result.requestFailed},
    });
}
