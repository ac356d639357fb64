#include "Main.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

#include <QLocale>

namespace {

void appendResultLine(TForm1& form, const QString& fileName, const QString& line) {
    const QString path = form.ResultFilePath(fileName);
    QString reason;
    if (!AppendUtf8ToFile(path, line, &reason))
        TLog::LogMsg(QStringLiteral("Could not write a result line to ") + path + QStringLiteral(": ") + reason);
}

} // namespace

void TVerificationThread::PublishResult() {
    TForm1& form = *Form1;
    WindowOps& ops = form.Ops();
    if (FFileName == ValidResultsFile) {
        ops.addLine(Ctl::memoValid, FEInfoANSI);
        ++form.FNValid;
    } else if (FFileName == InvalidResultsFile) {
        ops.addLine(Ctl::memoInvalid, FEInfoANSI);
        ++form.FNInvalid;
    } else if (FFileName == UnknownResultsFile) {
        ops.addLine(Ctl::memoUnknown, TrimControl(FriginalInfo));
        ++form.FNUnknown;
    }
    // A worker that failed before its verdict has no file to write to.
    if (!FFileName.isEmpty())
        appendResultLine(form, FFileName, FWriteStringToFile);
    if (FFileName == ValidResultsFile || FFileName == InvalidResultsFile ||
        (FFileName == UnknownResultsFile && form.FUnknownRetries == 0))
        appendResultLine(form, AllResultsFile, FWriteStringToFile);

    const QChar decimalSeparator = QLocale::system().decimalPoint().at(0);
    form.AddStatus(FormatSecondsHashDotHash(FResponseTime, decimalSeparator) + QStringLiteral("s ") + FJson);
    form.RefreshChart();
    --form.FThreadCounter;
    ops.pump();
}
