/*
 * Records a worker's outcome: its line goes to the page, counter and file of its verdict, then the
 * status log, the chart and the thread count are brought up to date. A result line that cannot be
 * written is counted and logged, and the recording goes on.
 */
#include "Main.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

void TForm1::AppendResultLine(const QString& fileName, const QString& line) {
    const QString path = ResultFilePath(fileName);
    QString reason;
    if (AppendUtf8ToFile(path, line, &reason))
        return;
    ++FLostResultLines;
    TLog::LogMsg(QStringLiteral("Could not write a result line to ") + path + QStringLiteral(": ") + reason);
}

void TVerificationThread::PublishResult() {
    TForm1& form = *Form1;
    WindowOps& ops = form.Ops();
    // A worker that failed before its verdict changes no page, counter or file.
    if (FVerdict) {
        switch (*FVerdict) {
        case Verdict::Valid:
            ops.addLine(Ctl::memoValid, FEInfoANSI);
            ++form.FNValid;
            break;
        case Verdict::Invalid:
            ops.addLine(Ctl::memoInvalid, FEInfoANSI);
            ++form.FNInvalid;
            break;
        case Verdict::Unknown:
            ops.addLine(Ctl::memoUnknown, TrimControl(FriginalInfo));
            ++form.FNUnknown;
            break;
        }
        form.AppendResultLine(ResultFileName(*FVerdict), FWriteStringToFile);
        // With FUnknownRetries above 0, an unknown line goes to its own verdict's file but not to
        // AllResultsFile.
        if (*FVerdict != Verdict::Unknown || form.FUnknownRetries == 0)
            form.AppendResultLine(AllResultsFile, FWriteStringToFile);
    }

    form.AddStatus(FormatSecondsHashDotHash(FResponseTime, form.DecimalSeparator()) + QStringLiteral("s ") + FJson);
    form.RefreshChart();
    // Outside the verdict check, so a worker that failed is also taken off the count.
    --form.FThreadCounter;
    ops.pump();
}
