#include "ConsoleRun.h"

#include "WorkerTexts.h"

#include <QCoreApplication>
#include <utility>

ConsoleRun::ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder)
    : outputs_(std::move(outputs)), progress_(progress), engine_(*this, *this, resultFolder) {}

ConsoleRun::~ConsoleRun() {
    if (progress_)
        progress_->clear();
}

void ConsoleRun::setLines(QStringList lines) {
    lines_ = std::move(lines);
}

void ConsoleRun::start(const RunSettings& settings, std::function<void()> ended) {
    ended_ = std::move(ended);
    engine_.Start(settings);
    // A run that did not begin (no line) tells no end.
    if (!engine_.Snapshot().running() && ended_)
        QMetaObject::invokeMethod(&endContext_, std::exchange(ended_, nullptr), Qt::QueuedConnection);
}

void ConsoleRun::countUnfinished() {
    if (!engine_.Snapshot().running())
        return;
    tally_.requests += engine_.Snapshot().threadsUnderWay;
    tally_.unanswered = engine_.UnansweredLines();
}

void ConsoleRun::runFinished(const RunEnd& end) {
    tally_.outcome = end.outcome;
    tally_.endMessage = end.message;
    tally_.linesLost = end.lostResultLines; // less those a file made again at the end holds
    tally_.unanswered = end.unansweredLines;
    tally_.threadCapWaitMs = end.threadCapWaitMs;
    tally_.linesSkipped = end.leftOutLines;
    tally_.unknown = int(unknownLines_.size());
    if (end.outcome == RunOutcome::Completed && end.unansweredLines == 0)
        showMessage(QStringLiteral("Verification completed!"));
    // After the engine's transition, as the window opens its closing box.
    if (ended_)
        QMetaObject::invokeMethod(&endContext_, std::exchange(ended_, nullptr), Qt::QueuedConnection);
}

void ConsoleRun::showMessage(const QString& text) {
    if (progress_)
        progress_->clear();
    outputs_.message(text);
}

void ConsoleRun::showError(const QString& text) {
    if (progress_)
        progress_->clear();
    outputs_.error(text);
}

void ConsoleRun::passStarted(int pass, int) {
    tally_.passes = pass;
    passAddresses_ = engine_.PassAddresses();
    passDone_ = 0;
    passClock_.start();
}

void ConsoleRun::resultRecorded(const RecordedResult& result) {
    const int number = result.listLine + 1;
    // With --unique the other lines of an address share its request and follow its first at once.
    if (result.ownRequest) {
        ++tally_.requests;
        if (result.requestFailed)
            ++tally_.failedRequests;
    }
    ++passDone_;
    if (result.verdict) {
        switch (*result.verdict) {
        case Verdict::Valid:
            ++tally_.valid;
            unknownLines_.remove(number);
            break;
        case Verdict::Invalid:
            ++tally_.invalid;
            unknownLines_.remove(number);
            break;
        case Verdict::Unknown:
            unknownLines_.insert(number);
            break;
        }
        tally_.unknown = int(unknownLines_.size());
    }
    outputs_.result(result, number);
    drawProgress();
}

void ConsoleRun::statusLine(const QString& line, StatusSource source) {
    // The status log is written out as it grows and not kept: a long run would only fill memory.
    if (progress_)
        progress_->clear();
    outputs_.statusLine(line, source);
}

void ConsoleRun::drawProgress() {
    const RunSnapshot run = engine_.Snapshot();
    if (!progress_ || !run.running() || tally_.passes == 0)
        return;
    ProgressLine::Counts counts;
    counts.takesNoMoreLines = run.takesNoMoreLines();
    counts.pass = tally_.passes;
    counts.passAddresses = passAddresses_;
    counts.passDone = passDone_;
    counts.valid = tally_.valid;
    counts.invalid = tally_.invalid;
    counts.unknown = tally_.unknown;
    counts.passMs = passClock_.elapsed();
    progress_->show(counts);
}
