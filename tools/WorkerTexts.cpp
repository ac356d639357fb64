#include "UsefulTools.h"

namespace {

// How much of the answer after the status-code marker goes into the result.
constexpr qsizetype StatusCodeWindow = 100;

QString Verdict(const QString& json) {
    if (json.contains(u"\"Status\":\"Valid\""))
        return ValidResultsFile;
    if (json.contains(u"\"Status\":\"Invalid\""))
        return InvalidResultsFile;
    return UnknownResultsFile;
}

} // namespace

WorkerTexts DeriveWorkerTexts(const QString& json, const QString& extraInfo, const QString& originalInfo) {
    static const QString marker = QStringLiteral("\"StatusCode\":\"");
    WorkerTexts texts;
    texts.eInfo = extraInfo + QLatin1Char(',');
    const qsizetype at = json.indexOf(marker);
    if (at >= 0)
        texts.eInfo += json.mid(at + marker.size(), StatusCodeWindow).remove(QStringLiteral("\"}"));
    else
        texts.eInfo += json;
    texts.eInfoAnsi = TrimControl(texts.eInfo);

    texts.writeStringToFile = TrimControl(LowerAZ(originalInfo));
    const QString address = TrimControl(extraInfo);
    // An empty address would insert the code between every two characters of the line.
    if (!address.isEmpty())
        texts.writeStringToFile.replace(address, texts.eInfoAnsi);
    texts.writeStringToFile += QStringLiteral("\r\n");

    texts.fileName = Verdict(json);
    return texts;
}
