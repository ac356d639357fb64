#include "ConsoleRun.h"

#include "RunReport.h"

#include <QCoreApplication>

#include <numeric>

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

void ConsoleRun::setLines(QStringList lines) {
    lines_ = std::move(lines);
    lineNumbers_.resize(lines_.size());
    std::iota(lineNumbers_.begin(), lineNumbers_.end(), 1);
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

void ConsoleRun::runFinished(const RunEnd& end) {
    outcome = end.outcome;
    endMessage = end.message;
    if (end.outcome == RunOutcome::Completed)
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

void ConsoleRun::runStarted() {
    if (!resume_)
        return;
    // The folder is held now: no other run writes to the files that are cut here.
    for (const QString& note : resume_->cutUnfinishedLines())
        engine_.AddStatus(note);
    const int passBudget = settings_.unknownRetries;
    linesSkipped = leaveOut([&](qsizetype index, const QString& line) {
        return resume_->done().value(index) || resume_->passesAsked(line) >= passBudget;
    });
}

void ConsoleRun::rescheduled(const QStringList& lines) {
    lines_ = lines;
    lineNumbers_ = std::exchange(nextPassLineNumbers_, {});
    if (!resume_)
        return;
    const int nextPass = passes + 1;
    const int passBudget = settings_.unknownRetries;
    leaveOut([&](qsizetype, const QString& line) { return resume_->passesAsked(line) + nextPass > passBudget; });
}

int ConsoleRun::leaveOut(const std::function<bool(qsizetype, const QString&)>& answered) {
    QStringList lines;
    QList<int> numbers;
    int leftOut = 0;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (answered(i, lines_.at(i))) {
            ++leftOut;
        } else {
            lines << lines_.at(i);
            numbers << lineNumbers_.value(i);
        }
    }
    lines_ = std::move(lines);
    lineNumbers_ = std::move(numbers);
    return leftOut;
}

void ConsoleRun::passStarted(int pass, int) {
    passes = pass;
    passAddresses_ = CountAddresses(lines_);
    passDone_ = 0;
    passClock_.start();
}

void ConsoleRun::resultRecorded(const RecordedResult& result) {
    const int number = lineNumbers_.value(result.lineNumber);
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
            nextPassLineNumbers_.append(number);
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
