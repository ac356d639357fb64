#include "Formatting.h"
#include "Journal.h"
#include "Main.h"
#include "Parameters.h"
#include "TextRules.h"
#include "WaitCursor.h"

#include <QLocale>
#include <QSet>
#include <utility>

namespace {

QString lostLinesMessage(int lost) {
    if (lost == 1)
        return QStringLiteral("1 result line could not be written and is lost. The status log tells why.");
    return QStringLiteral("%1 result lines could not be written and are lost. The status log tells why.").arg(lost);
}

QString neverAskedText(int lines) {
    if (lines == 1)
        return QStringLiteral("1 line of the list was never asked.");
    return QStringLiteral("%1 lines of the list were never asked.").arg(lines);
}

// An error that ended the run, and the lines it left unasked.
QString errorBoxText(const RunEnd& end) {
    if (end.neverAskedLines == 0)
        return end.message;
    return end.message + QStringLiteral("\n\n") + neverAskedText(end.neverAskedLines);
}

// What a reader is told as the run ends; an error's box, which follows, says what it was (and the
// run may have ended before it began).
QString endNews(const RunEnd& end, const RunSnapshot& run) {
    if (end.outcome != RunOutcome::Completed && end.outcome != RunOutcome::Stopped)
        return QStringLiteral("Run ended by an error");
    const QString counts = QStringLiteral("%1 valid, %2 invalid, %3 unknown")
                               .arg(QLocale::system().toString(run.valid), QLocale::system().toString(run.invalid),
                                    QLocale::system().toString(run.unknown));
    return (end.outcome == RunOutcome::Completed ? QStringLiteral("Run completed: ")
                                                 : QStringLiteral("Run stopped: ")) +
           counts;
}

// "Verification completed!", and below it what a user needs to know when the run did not simply
// complete.
QString closingBoxText(const RunEnd& end) {
    QStringList lines{QStringLiteral("Verification completed!")};
    if (end.outcome == RunOutcome::Stopped)
        lines << QStringLiteral("The run was stopped.");
    if (end.failedRequests > 0)
        lines << QStringLiteral("%1 of %2 failed; the most frequent reason: %3")
                     .arg(QString::number(end.failedRequests), CountOf(end.requests, u"request", u"requests"),
                          end.commonFailure);
    if (end.unansweredLines > 0)
        lines << (end.unansweredLines == 1
                      ? QStringLiteral("1 address got no answer from the service: its last request failed.")
                      : QStringLiteral("%1 addresses got no answer from the service: their last request failed.")
                            .arg(end.unansweredLines));
    if (end.outcome != RunOutcome::Completed && end.neverAskedLines > 0)
        lines << neverAskedText(end.neverAskedLines);
    if (lines.size() > 1)
        lines.insert(1, QString());
    return lines.join(u'\n');
}

} // namespace

// The run's buttons: the engine does the work; the window carries out a close held meanwhile.

void TForm1::btnStartClick() {
    // Start is disabled while a run is under way; a press that reaches it anyway starts nothing.
    if (runUnderWay())
        return;
    closePending_ = false;
    // Held from here, so that a Start reaching the question box starts no second run.
    startBoxOpen_ = true;
    std::optional<RunSettings> settings;
    try {
        settings = startSettings();
    } catch (...) {
        startBoxOpen_ = false;
        throw;
    }
    startBoxOpen_ = false;
    if (settings)
        engine_.Start(*settings);
    // Cancel and an empty list start nothing and tell no end.
    if (!runUnderWay() && std::exchange(closePending_, false))
        ops_.closeWindow();
}

std::optional<RunSettings> TForm1::startSettings() {
    // A run would ask with an empty key in its place and learn nothing from the refusals.
    if (keepStoredKey()) {
        ops_.showMessage(unreadableKeyText() +
                         QStringLiteral(".\n\nType the key on the Parameters page, then start again."));
        return std::nullopt;
    }
    RunSettings settings = runSettings();
    const QStringList lines = passLines();
    if (!lines.isEmpty())
        makeResultFolder(QStringLiteral(", so nothing was verified"));
    QString noJournal;
    const std::optional<Journal::Contents> earlier = Journal::read(ResultFolder(), {}, &noJournal);
    // Made once: the journal names the list by it too.
    settings.listDigest = Journal::ListDigest(lines);
    if (!earlier || earlier->completed || earlier->head.listDigest != settings.listDigest)
        return settings;
    const QString question =
        QStringLiteral("The last run over this address list did not complete.\n\nContinue keeps its result files "
                       "and asks only the addresses it has not answered yet. Start over deletes the result files and "
                       "asks every address again.");
    switch (ops_.askQuestion(question,
                             {QStringLiteral("Continue"), QStringLiteral("Start over"), QStringLiteral("Cancel")})) {
    case 0:
        settings.keepResultFiles = true;
        settings.continuation = std::make_shared<const Continuation>(ResultFolder(), lines);
        return settings;
    case 1:
        return settings;
    default:
        return std::nullopt;
    }
}

void TForm1::btnStopClick() {
    engine_.Stop();
}

// The engine reschedules by itself between passes; the hidden button has nothing left to do.
void TForm1::btnRescheduleClick() {}

// ---- The window as the run's host ----

QStringList TForm1::passLines() const {
    return ops_.copyLines(Ctl::memoAddrList);
}

// The next pass asks what the Unknown page holds as the pass ends: the user may have removed lines
// there, or changed them.
QList<RunHost::NextPassLine> TForm1::nextPassLines(const QList<int>& unknownLines) {
    const QSet<int> recorded(unknownLines.cbegin(), unknownLines.cend());
    QList<ShownUnknownLine> shown;
    shown.reserve(unknownShown_.size());
    for (const ShownUnknownLine& line : std::as_const(unknownShown_))
        if (recorded.contains(line.listIndex))
            shown.append(line);
    return LinesTheUnknownPageHolds(shown, ops_.copyLines(Ctl::memoUnknown));
}

RunSettings TForm1::runSettings() const {
    RunSettings s;
    s.unknownRetries = ops_.spinValue(Ctl::SpinEdit1);
    s.maxThreads = ops_.spinValue(Ctl::SpinEdit2);
    s.requestRetries = ops_.spinValue(Ctl::seRequestRetries);
    s.readTimeoutMs = ReadTimeoutMs(ops_.spinValue(Ctl::SpinEdit3));
    s.apiUrl = ops_.text(Ctl::edAPIUrl);
    s.apiKey = ops_.text(Ctl::edAPIKey);
    s.askEachAddressOnce = ops_.isChecked(Ctl::cbAskEachAddressOnce);
    s.clientOptions = clientOptions;
    s.lineSlot = lineSlot;
    return s;
}

// ---- The window as the run's observer ----

void TForm1::runStarting(int lineCount) {
    runLineCount_ = lineCount;
    ops_.setText(Ctl::NumEmailsLabel, QString::number(lineCount));
}

void TForm1::runStarted() {
    ops_.setEnabled(Ctl::btnStart, false);
    ops_.setEnabled(Ctl::btnImport, false);
    ops_.setEnabled(Ctl::btnClear, false);
    ops_.setEnabled(Ctl::btnStop, true);
    ops_.setEnabled(Ctl::Timer1, true);
    ops_.clearLines(Ctl::memoValid);
    ops_.clearLines(Ctl::memoInvalid);
    ops_.clearLines(Ctl::memoUnknown);
    unknownShown_.clear();
    ops_.setProgressMax(100);
    ops_.setProgressPosition(0);
    progressLine_.start(steadyNowMs());
    ops_.setText(Ctl::ProgressLine, QString());
    const int passes = engine_.Snapshot().budgetLeft;
    ops_.announce(QStringLiteral("Run started: %1, %2")
                      .arg(LinesText(runLineCount_),
                           passes == 1 ? QStringLiteral("1 pass") : QStringLiteral("up to %1 passes").arg(passes)));
}

void TForm1::passStarted(int pass, int budgetLeft) {
    ops_.setText(Ctl::NumRetrLeftLabel, QString::number(budgetLeft));
    const RunSnapshot run = engine_.Snapshot();
    progressLine_.note(run);
    ops_.announce(QStringLiteral("Pass %1 of %2: %3").arg(pass).arg(pass + budgetLeft).arg(LinesText(run.passLines)));
}

void TForm1::resultRecorded(const RecordedResult& result) {
    if (!result.verdict)
        return;
    switch (*result.verdict) {
    case Verdict::Valid:
        ops_.addLine(Ctl::memoValid, result.shownText);
        break;
    case Verdict::Invalid:
        ops_.addLine(Ctl::memoInvalid, result.shownText);
        break;
    case Verdict::Unknown: {
        const QString line = TrimControl(result.inputLine);
        ops_.addLine(Ctl::memoUnknown, line);
        unknownShown_.append({result.listLine, ops_.shownLines(Ctl::memoUnknown, line)});
        break;
    }
    }
}

void TForm1::countsChanged(int valid, int invalid, int unknown) {
    ops_.showChart(valid, invalid, unknown);
    progressLine_.note(engine_.Snapshot());
}

void TForm1::progressChanged(int percent) {
    ops_.setProgressPosition(percent);
}

void TForm1::statusLine(const QString& line, StatusSource) {
    ops_.addLine(Ctl::memoStatus, line);
}

void TForm1::rescheduled(const QStringList& lines) {
    WaitCursor waitCursor(ops_);
    ops_.setLines(Ctl::memoAddrList, lines);
    ops_.clearLines(Ctl::memoUnknown);
    unknownShown_.clear();
    ops_.selectPage(0);
}

void TForm1::stopping(bool waitNoteShown) {
    ops_.setVisible(Ctl::Label12, waitNoteShown);
    if (waitNoteShown)
        ops_.setEnabled(Ctl::btnStop, false);
}

void TForm1::runFinished(const RunEnd& end) {
    if (end.outcome != RunOutcome::Refused) {
        ops_.setEnabled(Ctl::btnImport, true);
        ops_.setEnabled(Ctl::btnClear, true);
        ops_.setEnabled(Ctl::btnStop, false);
        ops_.setEnabled(Ctl::Timer1, false);
        const RunSnapshot run = engine_.Snapshot();
        progressLine_.note(run);
        ops_.setText(Ctl::ProgressLine, progressLine_.finalText());
        ops_.announce(endNews(end, run));
    }
    // The boxes open once the engine's transition is over, from the event loop; Start comes back
    // when they are closed, so that no new run begins behind them.
    startBoxOpen_ = true;
    QMetaObject::invokeMethod(
        inbox_.receiver(), [this, end] { showEndBoxes(end); }, Qt::QueuedConnection);
}

void TForm1::showEndBoxes(const RunEnd& end) {
    Dispatch([&] {
        if (end.outcome == RunOutcome::Refused) {
            ops_.showMessage(end.message);
            return;
        }
        if (end.outcome == RunOutcome::Error)
            ReportError(errorBoxText(end));
        else
            ops_.showMessage(closingBoxText(end));
        if (end.lostResultLines > 0)
            ops_.showError(lostLinesMessage(end.lostResultLines));
    });
    if (end.outcome != RunOutcome::Refused)
        ops_.setEnabled(Ctl::btnStart, true);
    startBoxOpen_ = false;
    if (std::exchange(closePending_, false))
        ops_.closeWindow();
}
