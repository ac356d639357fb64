#pragma once

#include "Formatting.h"
#include "WorkerTexts.h"

// The counts of a run, which the progress bar, the chart and the snapshot show.
struct RunCounts {
    int valid = 0;
    int invalid = 0;
    int unknown = 0; // in the current pass
    int total = 0;   // the list's line count less one
    int leftOut = 0; // a continued run: lines left out of its first pass (answered, or asked in every pass)

    void add(Verdict verdict) {
        switch (verdict) {
        case Verdict::Valid:
            ++valid;
            break;
        case Verdict::Invalid:
            ++invalid;
            break;
        case Verdict::Unknown:
            ++unknown;
            break;
        }
    }
    // Lines an earlier run answered count as done, so that a continued run ends its bar at the end.
    int percentDone() const { return ProgressPercent(valid + invalid + unknown + leftOut, total); }
};
