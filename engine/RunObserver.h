#pragma once

#include "WorkerTexts.h"

#include <QString>
#include <QStringList>
#include <optional>

// One result as the engine recorded it.
struct RecordedResult {
    std::optional<Verdict> verdict; // none when the worker failed before deciding it
    QString inputLine;              // the list line as it stood
    QString address;                // the checked address
    QString shownText;              // address, comma and status code: the Valid and Invalid pages' line
    QString resultLine;             // the line for the result files, ending with "\r\n"
    int responseMs = 0;
    bool requestFailed = false; // the request failed: answer is the failure's text
    QString answer;             // the service's answer, or the failure's "Error ..." text
    QString failure;            // a failed request: its kind and text on one line ("read time-out: Read timed out.")
    bool ownRequest = true;     // false: the request of an earlier line with the same address answered it
    int lineNumber = 0;         // index of the line in its pass's list, from 0
    int pass = 0;               // from 1
    int listLine = -1;          // index of the line in the run's list, from 0
};

enum class RunOutcome {
    Completed, // every pass that could run has run
    Stopped,   // Stop ended it early
    Refused,   // another run holds the result folder; nothing was touched
    Error,     // an error ended it early
};

// How a run ended, for the closing box and the command line's summary.
struct RunEnd {
    RunOutcome outcome = RunOutcome::Completed;
    // Refused or Error: what to tell the user.
    QString message;
    int lostResultLines = 0;    // result lines that could not be written, not even into a file made at the end
    int neverAskedLines = 0;    // lines holding an address that no request was made for
    int requests = 0;           // requests whose result was recorded
    int failedRequests = 0;     // of them, those that failed instead of bringing an answer
    QString commonFailure;      // the most frequent reason of those failures, with its hint
    int unansweredLines = 0;    // asked lines whose latest request failed: the service never answered them
    qint64 threadCapWaitMs = 0; // how long the thread cap held the next line back
    int leftOutLines = 0;       // a continued run: lines left out of its first pass (answered, or asked in every pass)
};

// Where a status-log line comes from.
enum class StatusSource {
    Run,           // the run itself: "MSG: ..." lines, files that cannot be written
    Answer,        // a recorded answer: its response time and text
    FailedRequest, // a failed request: its worker's account of the failure, its result's time and "Error ..." text
};

// What the run engine tells whoever shows the run, on the main thread, in the order it happens.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Start was pressed with lineCount lines in the address list.
    virtual void runStarting(int lineCount) = 0;
    // The run goes ahead: the controls take their running state and the result pages are emptied.
    virtual void runStarted() = 0;
    // A pass begins; budgetLeft passes may start after it.
    virtual void passStarted(int pass, int budgetLeft) = 0;
    virtual void resultRecorded(const RecordedResult& result) = 0;
    // The three counts changed (the chart).
    virtual void countsChanged(int valid, int invalid, int unknown) = 0;
    virtual void progressChanged(int percent) = 0;
    // A status-log line, whole: "MSG: ..." lines of the run and log lines of workers.
    virtual void statusLine(const QString& line, StatusSource source) = 0;
    // The unknown lines of the pass just ended become the address list of the next one.
    virtual void rescheduled(const QStringList& lines) = 0;
    // Stop was pressed: shown while its status lines are added, hidden after.
    virtual void stopping(bool waitNoteShown) = 0;
    // A result line could not be written to the file at path.
    virtual void lineLost(const QString& path, const QString& reason) = 0;
    // The run is over and the engine idle again: a new run may start from here.
    virtual void runFinished(const RunEnd& end) = 0;
};
