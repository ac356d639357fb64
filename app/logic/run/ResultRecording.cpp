/*
 * Records a worker's outcome. PublishResult passes the worker's own line, then the lines that
 * share its address, to recordLine, which raises a counter, informs the observer and appends to
 * the result files. Without a verdict the observer alone is told. Status line, chart and thread
 * count follow.
 */
#include "RunEngine.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

void TVerificationThread::recordLine(Verdict verdict, const QString& inputLine, const QString& shownText,
                                     const QString& resultLine, int lineNumber) {
    RunEngine& run = engine_;
    switch (verdict) {
    case Verdict::Valid:
        ++run.FNValid;
        break;
    case Verdict::Invalid:
        ++run.FNInvalid;
        break;
    case Verdict::Unknown:
        run.AddUnknownLine(TrimControl(inputLine), resultLine);
        ++run.FNUnknown;
        break;
    }
    run.Observer().resultRecorded(
        {verdict, inputLine, FExtraInfo, shownText, resultLine, FResponseTime, requestFailed, FJson, lineNumber, pass});
    run.AppendResultLine(ResultFileName(verdict), resultLine);
    // While passes remain, an unknown line is held back here, since a later pass asks it again and
    // would add it twice.
    if (verdict != Verdict::Unknown || run.FUnknownRetries == 0)
        run.AppendResultLine(AllResultsFile, resultLine);
}

void TVerificationThread::PublishResult() {
    RunEngine& run = engine_;
    // A worker that failed before its verdict changes no page, counter or file.
    if (FVerdict) {
        recordLine(*FVerdict, FriginalInfo, FEInfoANSI, FWriteStringToFile, FTaskNumber);
        for (const auto& [lineNumber, line] : std::as_const(sameAddressLines)) {
            const WorkerTexts texts = DeriveWorkerTexts(FJson, FExtraInfo, line);
            recordLine(*FVerdict, line, texts.eInfoAnsi, texts.writeStringToFile, lineNumber);
        }
    } else {
        run.Observer().resultRecorded({FVerdict, FriginalInfo, FExtraInfo, FEInfoANSI, FWriteStringToFile,
                                       FResponseTime, requestFailed, FJson, FTaskNumber, pass});
    }

    run.AddStatus(FormatSecondsHashDotHash(FResponseTime, run.DecimalSeparator()) + QStringLiteral("s ") +
                  BlankControls(FJson));
    run.RefreshChart();
    // Lowered after the files are written: waitForWorkers returns at zero, and finish then closes
    // the files.
    --run.FThreadCounter;
    run.Pump();
}
