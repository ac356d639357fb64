#pragma once

#include "RunObserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The end of an invocation in one line for people, and as one JSON object for scripts (the README
// documents its members).
struct RunSummary {
    QString outcome; // "completed", "stopped", "refused", "error"
    int exitStatus = 0;
    QString message; // what went wrong; empty when nothing did
    int linesRead = 0;
    int addresses = 0;       // lines with a well-formed address
    int linesSkipped = 0;    // --resume: lines the result files already answer
    int linesNeverAsked = 0; // lines with an address that a stopped first pass never reached
    int valid = 0;
    int invalid = 0;
    int unknown = 0; // lines whose last answer was unknown
    int requests = 0;
    int failedRequests = 0;
    int unanswered = 0; // asked lines whose latest request failed
    // The thread cap held the pace below --rate for this long, more than a tenth of the run; 0: not.
    qint64 threadCapHeldMs = 0;
    int lostResultLines = 0;
    int passes = 0;
    qint64 elapsedMs = 0;
    QString outDir;         // empty: not known yet (bad usage)
    bool filesMade = false; // a run went ahead (and made or found the files): "files" names them
    // --quota: the summary is the outcome and the quota alone.
    bool quotaOnly = false;
    std::optional<int> quota;

    // "completed in 0:00:04: 3 valid, 2 invalid, 1 unknown of 6 addresses, 2 passes"
    QString line() const;
    QByteArray json() const;
};

// One recorded result as a JSON line: lineNumber counts the lines of the lists from 1.
QByteArray ResultJson(const RecordedResult& result, int lineNumber);
