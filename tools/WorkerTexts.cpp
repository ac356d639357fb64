#include "WorkerTexts.h"

#include "ResultField.h"
#include "TextRules.h"

namespace {

// How much of the answer after the status-code marker goes into the result.
constexpr qsizetype StatusCodeWindow = 100;

Verdict VerdictOf(const QString& json) {
    if (json.contains(u"\"Status\":\"Valid\""))
        return Verdict::Valid;
    if (json.contains(u"\"Status\":\"Invalid\""))
        return Verdict::Invalid;
    return Verdict::Unknown;
}

} // namespace

const QString& ResultFileName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Valid:
        return ValidResultsFile;
    case Verdict::Invalid:
        return InvalidResultsFile;
    case Verdict::Unknown:
        break;
    }
    return UnknownResultsFile;
}

WorkerTexts DeriveWorkerTexts(const QString& json, const QString& extraInfo, const QString& originalInfo) {
    static const QString marker = QStringLiteral("\"StatusCode\":\"");
    WorkerTexts texts;
    const qsizetype at = json.indexOf(marker);
    const QString code = at >= 0 ? json.mid(at + marker.size(), StatusCodeWindow).remove(QStringLiteral("\"}")) : json;
    // Whatever the service sends stays one field of its own line: no forged rows, no formulas.
    texts.eInfo = extraInfo + QLatin1Char(',') + CsvSafeField(code);
    texts.eInfoAnsi = TrimControl(texts.eInfo);

    texts.writeStringToFile = TrimControl(LowerAZ(originalInfo));
    const QString address = TrimControl(extraInfo);
    // An empty address would insert the code between every two characters of the line.
    if (!address.isEmpty())
        texts.writeStringToFile.replace(address, texts.eInfoAnsi);
    texts.writeStringToFile += QStringLiteral("\r\n");

    texts.verdict = VerdictOf(json);
    return texts;
}
