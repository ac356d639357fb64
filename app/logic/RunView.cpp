/*
 * Joins the window to engine_: the button handlers pass clicks on, and the other methods answer
 * the engine's requests or show its progress in the controls. No result is counted or written to a
 * file here. The state kept is runDriverActive_ and closePending_, which postpone a close until
 * the run has ended.
 */
#include "FlagScope.h"
#include "Main.h"
#include "WaitCursor.h"

// The run's buttons: the engine does the work; the window carries out a close held meanwhile.

void TForm1::btnStartClick() {
    {
        FlagScope active(runDriverActive_);
        closePending_ = false;
        // An error inside the run is shown here, while the run still counts as active, so that a
        // close held during the run is carried out after the error box as well.
        Dispatch([this] { engine_.Start(); });
    }
    // Tested after the block, when the run no longer counts as active. The request is cleared
    // before closing, so it is carried out once.
    if (closePending_) {
        closePending_ = false;
        ops_.closeWindow();
    }
}

void TForm1::btnStopClick() {
    engine_.Stop();
}

void TForm1::btnRescheduleClick() {
    engine_.Reschedule();
}

// ---- The window as the run's host ----

QStringList TForm1::passLines() const {
    // Returns a copy, so later changes to the box do not reach the caller's list.
    return ops_.copyLines(Ctl::memoAddrList);
}

RunSettings TForm1::runSettings() const {
    // The values are matched to the fields of RunSettings by position. The first three are all
    // integers, so swapping two of them would still compile.
    return {ops_.spinValue(Ctl::SpinEdit1), ops_.spinValue(Ctl::SpinEdit2), ops_.spinValue(Ctl::seRequestRetries),
            ops_.text(Ctl::edAPIUrl), ops_.text(Ctl::edAPIKey)};
}

void TForm1::pump() {
    ops_.pump();
}

void TForm1::queue(HandoffQueue::Task task) {
    // On the main thread the task runs at once; from a worker it waits for the next drain and the
    // worker goes on.
    ops_.queue(std::move(task));
}

void TForm1::synchronize(HandoffQueue::Task task) {
    // Blocks a calling worker until the task has run, so the main thread must keep pumping while
    // workers are active.
    ops_.synchronize(std::move(task));
}

void TForm1::showMessage(const QString& text) {
    ops_.showMessage(text);
}

void TForm1::showError(const QString& text) {
    ops_.showError(text);
}

// ---- The window as the run's observer ----

void TForm1::runStarting(int lineCount) {
    ops_.setText(Ctl::NumEmailsLabel, QString::number(lineCount));
}

// Empties the three result boxes but leaves the status log and the address list alone.
void TForm1::runStarted() {
    ops_.setEnabled(Ctl::btnStart, false);
    ops_.setEnabled(Ctl::btnImport, false);
    ops_.setEnabled(Ctl::btnClear, false);
    ops_.setEnabled(Ctl::btnStop, true);
    ops_.setEnabled(Ctl::Timer1, true);
    ops_.clearLines(Ctl::memoValid);
    ops_.clearLines(Ctl::memoInvalid);
    ops_.clearLines(Ctl::memoUnknown);
    ops_.setProgressMax(100);
    ops_.setProgressPosition(0);
}

// The first argument is not used; the label shows the remaining budget.
void TForm1::passStarted(int, int budgetLeft) {
    ops_.setText(Ctl::NumRetrLeftLabel, QString::number(budgetLeft));
}

void TForm1::resultRecorded(const RecordedResult& result) {
    // A result without a verdict appears in none of the three boxes.
    if (!result.verdict)
        return;
    switch (*result.verdict) {
    case Verdict::Valid:
        ops_.addLine(Ctl::memoValid, result.shownText);
        break;
    case Verdict::Invalid:
        ops_.addLine(Ctl::memoInvalid, result.shownText);
        break;
    case Verdict::Unknown:
        // Unlike the other two boxes, this one shows the input line and not shownText, so it lists
        // addresses that can be tried again.
        ops_.addLine(Ctl::memoUnknown, TrimControl(result.inputLine));
        break;
    }
}

void TForm1::countsChanged(int valid, int invalid, int unknown) {
    ops_.showChart(valid, invalid, unknown);
}

void TForm1::progressChanged(int percent) {
    // Percentages fit the bar directly because runStarted set its maximum to 100.
    ops_.setProgressPosition(percent);
}

void TForm1::statusLine(const QString& line) {
    ops_.addLine(Ctl::memoStatus, line);
}

// The new list comes from the caller and not from memoUnknown, so the order of these two box
// updates loses nothing.
void TForm1::rescheduled(const QStringList& lines) {
    WaitCursor waitCursor(ops_);
    ops_.setLines(Ctl::memoAddrList, lines);
    ops_.clearLines(Ctl::memoUnknown);
    ops_.pump();
    ops_.selectPage(0);
}

void TForm1::stopping(bool waitNoteShown) {
    ops_.setVisible(Ctl::Label12, waitNoteShown);
    // Hiding the note does not enable the button again; it stays off until runStarted.
    if (waitNoteShown)
        ops_.setEnabled(Ctl::btnStop, false);
}

void TForm1::runFinished(RunOutcome outcome) {
    // A refused run leaves the controls untouched; any other outcome reverses the five switches
    // made in runStarted.
    if (outcome == RunOutcome::Refused)
        return;
    ops_.setEnabled(Ctl::btnStart, true);
    ops_.setEnabled(Ctl::btnImport, true);
    ops_.setEnabled(Ctl::btnClear, true);
    ops_.setEnabled(Ctl::btnStop, false);
    ops_.setEnabled(Ctl::Timer1, false);
}
