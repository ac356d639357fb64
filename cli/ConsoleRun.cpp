#include "ConsoleRun.h"

#include "RunReport.h"

#include <QCoreApplication>

// The main thread pumps all through a run and never idles in an event loop while workers wait,
// so the hand-off queue has nothing to wake.
ConsoleRun::ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder)
    : outputs_(std::move(outputs)), progress_(progress),
      handoffs_(nullptr, [this](const char* what) { showError(QString::fromUtf8(what)); }),
      engine_(*this, *this, resultFolder) {}

ConsoleRun::~ConsoleRun() {
    if (progress_)
        progress_->clear();
}

void ConsoleRun::pump() {
    handoffs_.drain();
    QCoreApplication::processEvents();
    drawProgress();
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
    passes = pass;
    passAddresses_ = CountAddresses(lines_);
    passDone_ = 0;
    unknown = 0; // the unknown count starts again with every pass; the others go on
    passClock_.start();
}

void ConsoleRun::resultRecorded(const RecordedResult& result) {
    ++results;
    ++passDone_;
    if (result.requestFailed)
        ++failedRequests;
    if (!result.verdict)
        return;
    switch (*result.verdict) {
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

void ConsoleRun::statusLine(const QString& line) {
    // The status log is written out as it grows and not kept: a long run would only fill memory.
    if (progress_)
        progress_->clear();
    outputs_.statusLine(line);
}

void ConsoleRun::drawProgress() {
    if (!progress_ || !engine_.FMainIsRunning || passes == 0)
        return;
    ProgressLine::Counts counts;
    counts.pass = passes;
    counts.passAddresses = passAddresses_;
    counts.passDone = passDone_;
    counts.valid = valid;
    counts.invalid = invalid;
    counts.unknown = unknown;
    counts.passMs = passClock_.elapsed();
    progress_->show(counts);
}
