#include "RunEngine.h"
#include "UsefulTools.h"
#include "VerificationThread.h"

void TVerificationThread::PublishResult() {
    RunEngine& run = engine_;
    // A worker that failed before its verdict changes no page, counter or file.
    if (FVerdict) {
        switch (*FVerdict) {
        case Verdict::Valid:
            ++run.FNValid;
            break;
        case Verdict::Invalid:
            ++run.FNInvalid;
            break;
        case Verdict::Unknown:
            run.AddUnknownLine(TrimControl(FriginalInfo));
            ++run.FNUnknown;
            break;
        }
    }
    run.Observer().resultRecorded({FVerdict, FriginalInfo, FExtraInfo, FEInfoANSI, FWriteStringToFile, FResponseTime,
                                   requestFailed, FJson, FTaskNumber, pass});
    if (FVerdict) {
        run.AppendResultLine(ResultFileName(*FVerdict), FWriteStringToFile);
        if (*FVerdict != Verdict::Unknown || run.FUnknownRetries == 0)
            run.AppendResultLine(AllResultsFile, FWriteStringToFile);
    }

    run.AddStatus(FormatSecondsHashDotHash(FResponseTime, run.DecimalSeparator()) + QStringLiteral("s ") + FJson);
    run.RefreshChart();
    --run.FThreadCounter;
    run.Pump();
}
