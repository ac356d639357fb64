#include "RunEngine.h"

#include "UsefulTools.h"

#include <QLocale>

void TLog::LogMsg(const QString& message) const {
    // Shortened here, on the caller's thread, so the main thread neither copies nor lays out a huge line.
    host_.queue([&observer = observer_, line = ShortenForStatusLog(message)] { observer.statusLine(line); });
}

RunEngine::RunEngine(RunHost& host, RunObserver& observer, QString resultFolder)
    : Log(host, observer), host_(host), observer_(observer), resultFolder_(std::move(resultFolder)),
      decimalSeparator_(QLocale::system().decimalPoint().at(0)), files_(resultFolder_) {}

QString RunEngine::ResultFilePath(const QString& fileName) const {
    return files_.path(fileName);
}

void RunEngine::AddStatus(const QString& text) {
    observer_.statusLine(QStringLiteral("MSG: ") + ShortenForStatusLog(text) + QLatin1Char('.'));
    if (FNTotal > 0)
        observer_.progressChanged(ProgressPercent(FNValid + FNInvalid + FNUnknown, FNTotal));
    host_.pump();
}

void RunEngine::RefreshChart() {
    observer_.countsChanged(FNValid, FNInvalid, FNUnknown);
}

void RunEngine::AppendResultLine(const QString& fileName, const QString& line) {
    const QString path = ResultFilePath(fileName);
    QString reason;
    if (files_.append(fileName, line, &reason))
        return;
    ++FLostResultLines;
    Log.LogMsg(QStringLiteral("Could not write a result line to ") + path + QStringLiteral(": ") + reason);
    observer_.lineLost(path, reason);
}
