#include "ConsoleRun.h"

#include "WorkerTexts.h"

#include <QCoreApplication>

ConsoleRun::ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder)
    : outputs_(std::move(outputs)), progress_(progress),
      handoffs_(
          [this] {
              QMetaObject::invokeMethod(
                  &wakeTarget_, [this] { handoffs_.drain(); }, Qt::QueuedConnection);
          },
          [this](const char* what) { showError(QString::fromUtf8(what)); }),
      engine_(*this, *this, resultFolder) {}

ConsoleRun::~ConsoleRun() {
    if (progress_)
        progress_->clear();
}

void ConsoleRun::setLines(QStringList lines, int addresses) {
    lines_ = std::move(lines);
    addresses_ = addresses;
}

void ConsoleRun::pump() {
    handoffs_.drain();
    // The application's events are the stop signals and a stop after failures in a row: taking
    // them once a millisecond is soon enough, and spares the event loop's system calls at the two
    // or three pumps a line of a fast pass makes.
    if (!eventsTaken_.isValid() || eventsTaken_.elapsed() >= 1) {
        QCoreApplication::processEvents();
        eventsTaken_.start();
    }
    drawProgress();
}

void ConsoleRun::run(const RunSettings& settings) {
    settings_ = settings;
    engine_.Start(settings);
    if (!engine_.Snapshot().running())
        return;
    QEventLoop loop;
    runLoop_ = &loop;
    loop.exec();
    runLoop_ = nullptr;
}

void ConsoleRun::countUnfinished() {
    if (!engine_.Snapshot().running())
        return;
    requests += engine_.Snapshot().threadsUnderWay;
    unanswered = engine_.UnansweredLines();
}

void ConsoleRun::runFinished(const RunEnd& end) {
    outcome = end.outcome;
    endMessage = end.message;
    unanswered = end.unansweredLines;
    threadCapWaitMs = end.threadCapWaitMs;
    linesSkipped = end.leftOutLines;
    if (end.outcome == RunOutcome::Completed && end.unansweredLines == 0)
        showMessage(QStringLiteral("Verification completed!"));
    if (runLoop_)
        runLoop_->quit();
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
    passAddresses_ = addresses_;
    passDone_ = 0;
    passClock_.start();
}

void ConsoleRun::resultRecorded(const RecordedResult& result) {
    const int number = result.listLine + 1;
    // With --unique an address is asked once a pass, so its other lines follow its first at once.
    const bool ownRequest = !settings_.askEachAddressOnce || result.address != lastAddress_ || result.pass != lastPass_;
    lastAddress_ = result.address;
    lastPass_ = result.pass;
    if (ownRequest) {
        ++requests;
        if (result.requestFailed)
            ++failedRequests;
    }
    ++passDone_;
    if (result.verdict) {
        switch (*result.verdict) {
        case Verdict::Valid:
            ++valid;
            unknownLines_.remove(number);
            break;
        case Verdict::Invalid:
            ++invalid;
            unknownLines_.remove(number);
            break;
        case Verdict::Unknown:
            unknownLines_.insert(number);
            break;
        }
    }
    outputs_.result(result, number, ownRequest);
    drawProgress();
}

void ConsoleRun::statusLine(const QString& line) {
    // The status log is written out as it grows and not kept: a long run would only fill memory.
    if (progress_)
        progress_->clear();
    outputs_.statusLine(line);
}

void ConsoleRun::drawProgress() {
    if (!progress_ || !engine_.Snapshot().running() || passes == 0)
        return;
    ProgressLine::Counts counts;
    counts.pass = passes;
    counts.passAddresses = passAddresses_;
    counts.passDone = passDone_;
    counts.valid = valid;
    counts.invalid = invalid;
    counts.unknown = unknown();
    counts.passMs = passClock_.elapsed();
    progress_->show(counts);
}
