#include "RunEngine.h"

#include "AddressRoutines.h"
#include "ApiUrl.h"
#include "ConnectionPool.h"
#include "FileLock.h"
#include "Formatting.h"
#include "ResultField.h"
#include "StatusLine.h"
#include "TextRules.h"
#include "WorkerTexts.h"

#include <QDir>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace {

// For each line that holds an address first in the list, the later lines holding the same one.
QHash<qsizetype, QList<std::pair<int, QString>>> linesByFirstOccurrence(const QStringList& lines) {
    QHash<QString, qsizetype> first;
    QHash<qsizetype, QList<std::pair<int, QString>>> later;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString address = WellFormedAddress(lines.at(i));
        if (address.isEmpty())
            continue;
        const auto found = first.constFind(address);
        if (found == first.constEnd())
            first.insert(address, i);
        else
            later[*found].append({int(i), lines.at(i)});
    }
    return later;
}

// The end of a run that never began.
RunEnd notStarted(RunOutcome outcome, const QString& message) {
    RunEnd end;
    end.outcome = outcome;
    end.message = message;
    return end;
}

} // namespace

RunEngine::RunEngine(RunHost& host, RunObserver& observer, QString resultFolder)
    : host_(host), observer_(observer), log_(inbox_.post(), observer), resultFolder_(std::move(resultFolder)),
      decimalSeparator_(QLocale::system().decimalPoint().at(0)), mainThread_(std::this_thread::get_id()),
      recorder_(
          resultFolder_, [this](const QString& path, const QString& reason) { lineLost(path, reason); },
          [this](const QString& text) { AddStatus(text); }),
      launcher_([this](qsizetype i) { return launchLine(i); }, [this] { passLaunched(); }) {
    nextPass_.setSingleShot(true);
    QObject::connect(&nextPass_, &QTimer::timeout, &nextPass_, [this] {
        // The user may have set the budget to 0 since the pass ended: no further pass starts then.
        if (FUnknownRetries <= 0) {
            enterFinishing(RunPhase::Finishing);
            return;
        }
        try {
            LaunchTasks();
        } catch (const std::exception& e) {
            failRun(QString::fromUtf8(e.what()));
        }
    });
}

RunEngine::~RunEngine() = default;

void RunEngine::SetResultFolder(const QString& folder) {
    if (phase_ != RunPhase::Idle)
        throw std::logic_error("The result folder cannot change during a run.");
    resultFolder_ = folder;
    recorder_.setFolder(folder);
}

RunSnapshot RunEngine::Snapshot() const {
    RunSnapshot s;
    s.phase = phase_;
    s.valid = counts_.valid;
    s.invalid = counts_.invalid;
    s.unknown = counts_.unknown;
    s.total = counts_.total;
    s.threadsUnderWay = launcher_.threadsUnderWay();
    s.pass = passNumber_;
    s.linesTaken = int(launcher_.linesTaken());
    s.passLines = int(passLines_.size());
    s.budgetLeft = FUnknownRetries;
    s.threadCap = launcher_.threadCap();
    s.lostResultLines = lostResultLines_;
    s.started = FDateTimeStart;
    return s;
}

void RunEngine::assertMainThread() const {
    if (std::this_thread::get_id() != mainThread_)
        throw std::logic_error("The run engine was called from a thread other than the main thread.");
}

// ---- Start, Stop and the values the user may change during a run ----

void RunEngine::Start(const RunSettings& settings) {
    assertMainThread();
    if (phase_ != RunPhase::Idle)
        return;
    settings_ = settings;
    // The run's workers share warm connections, one per worker at most. A caller's pool (the
    // command line's, warmed by its check of the service) serves the run too.
    ClientOptions& client = settings_.clientOptions;
    if (!client.pool)
        client.pool = std::make_shared<ConnectionPool>(settings.maxThreads);
    client.pool->setConnectionLimit(settings.maxThreads);
    FUnknownRetries = settings.unknownRetries;
    launcher_.startRun(settings.maxThreads);
    QDir::setCurrent(resultFolder_);
    const QStringList lines = host_.passLines();
    observer_.runStarting(int(lines.size()));
    if (lines.isEmpty())
        return;
    auto lock = std::make_unique<FileLock>(QDir(resultFolder_).filePath(RunLockFile));
    switch (lock->tryLock()) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::HeldElsewhere:
        observer_.runFinished(
            notStarted(RunOutcome::Refused,
                       QStringLiteral("Another copy of the program is running a verification in this folder%1.")
                           .arg(lock->holder().isEmpty() ? QString() : QStringLiteral(": ") + lock->holder())));
        return;
    case FileLock::Result::Failed:
        // Without the lock another run could delete or mix these files: nothing is touched.
        observer_.runFinished(
            notStarted(RunOutcome::Error, QStringLiteral("The result folder cannot be locked, so nothing was verified "
                                                         "and no result file was changed. The lock file %1 cannot be "
                                                         "used: %2.")
                                              .arg(QDir(resultFolder_).filePath(RunLockFile), lock->error())));
        return;
    }
    folderLock_ = std::move(lock);
    phase_ = RunPhase::Finishing; // until the first pass starts
    FDateTimeStart = QDateTime::currentDateTime();
    passNumber_ = 0;
    neverAskedLines_ = 0;
    counts_ = {};
    lostResultLines_ = 0;
    runLines_ = lines;
    records_ = QList<LineRecord>(lines.size());
    requests_ = 0;
    failedRequests_ = 0;
    failureReasons_.clear();
    slowDownsInARow_.clear();
    observer_.runStarted();
    // The folder is held now: no other run writes to the files that are cut here.
    const Continuation* continuation = settings_.continuation.get();
    if (continuation) {
        for (const QString& note : continuation->cutUnfinishedLines())
            AddStatus(note);
        if (continuation->resultFilesRead())
            AddStatus(QStringLiteral("The result folder had no journal: its result files were read once to start one"));
    }
    try {
        resultHeader_ = ResultHeader(lines.first());
        Recorder::Start start;
        start.lines = lines;
        start.header = resultHeader_;
        start.listDigest = settings_.listDigest.isEmpty() ? Journal::ListDigest(lines) : settings_.listDigest;
        start.passBudget = settings_.unknownRetries;
        start.keepFiles = settings_.keepResultFiles;
        start.takeUpJournal = continuation && continuation->journalFound();
        if (continuation) {
            start.startingRecordsFile = continuation->startingRecordsFile();
            start.keys = continuation->keys();
        }
        recorder_.begin(start);
        counts_.total = int(lines.size()) - 1;
        RefreshChart();
        AddStatus(QStringLiteral("**** Here we GO!!! ****"));
        passIndexes_.resize(lines.size());
        std::iota(passIndexes_.begin(), passIndexes_.end(), 0);
        passLines_ = lines;
        if (FUnknownRetries > 0)
            LaunchTasks();
        else
            enterFinishing(RunPhase::Finishing);
    } catch (const std::exception& e) {
        failRun(QString::fromUtf8(e.what()));
    }
}

void RunEngine::Stop() {
    assertMainThread();
    // A run that is already ending for a stop or an error has nothing left to stop.
    if (phase_ == RunPhase::Idle || Snapshot().takesNoMoreLines())
        return;
    observer_.stopping(true);
    AddStatus(QStringLiteral("**** Stop button pressed ****"));
    AddStatus(QStringLiteral("**** Waiting for all running tasks ****"));
    observer_.stopping(false);
    // Nothing is recorded while the two lines are added, so the budget falls with the phase below:
    // an observer never sees a run with no passes left that is not yet stopping.
    FUnknownRetries = 0;
    switch (phase_) {
    case RunPhase::Launching: // no line after the one the launcher is at
    case RunPhase::Between:   // no further pass
        enterFinishing(RunPhase::FinishingStopped);
        break;
    case RunPhase::Finishing:
        phase_ = RunPhase::FinishingStopped;
        break;
    case RunPhase::Draining: // the pass ends once its workers are recorded
        launcher_.stop();
        phase_ = RunPhase::DrainingStopped;
        break;
    default:
        break;
    }
}

void RunEngine::SetThreadCap(int maxThreads) {
    launcher_.setThreadCap(maxThreads);
    if (settings_.clientOptions.pool)
        settings_.clientOptions.pool->setConnectionLimit(maxThreads);
}

void RunEngine::SetPassBudget(int passes) {
    FUnknownRetries = passes;
}

int RunEngine::EndRecording() {
    assertMainThread();
    if (phase_ != RunPhase::Idle)
        lostResultLines_ = recorder_.finish(false);
    return lostResultLines_;
}

// ---- The passes ----

void RunEngine::LaunchTasks() {
    leaveOutLines(passNumber_ + 1);
    if (passNumber_ == 0 && settings_.continuation)
        AddStatus(QStringLiteral("Continuing an earlier run: %1 it answered or asked in every pass %2 left out")
                      .arg(CountOf(counts_.leftOut, u"line", u"lines"), counts_.leftOut == 1 ? u"is" : u"are"));
    counts_.unknown = 0;
    recorder_.startPass();
    --FUnknownRetries;
    observer_.passStarted(++passNumber_, FUnknownRetries);
    nextPassIndexes_.clear();
    sameAddressLines_.clear();
    firstLineWithItsAddress_.clear();
    if (settings_.askEachAddressOnce) {
        sameAddressLines_ = linesByFirstOccurrence(passLines_);
        for (auto it = sameAddressLines_.cbegin(); it != sameAddressLines_.cend(); ++it)
            for (const auto& [index, line] : it.value())
                firstLineWithItsAddress_.insert(index, it.key());
    }
    phase_ = RunPhase::Launching;
    launcher_.startPass(passLines_.size(), settings_.lineSlot);
}

void RunEngine::leaveOutLines(int pass) {
    if (!settings_.continuation)
        return;
    // Most passes leave nothing out: the pass's lists are copied only from the first line left out
    // on, which spares a million-line list a second copy of itself.
    std::optional<std::pair<QList<int>, QStringList>> kept;
    // The passes of the run as the budget now stands: the user may have changed it since Start.
    const int passBudget = pass - 1 + FUnknownRetries;
    for (qsizetype i = 0; i < passIndexes_.size(); ++i) {
        const int index = passIndexes_.at(i);
        if (settings_.continuation->leaveOut(pass, index, passBudget)) {
            records_[index].leftOut = true;
            counts_.leftOut += pass == 1 ? 1 : 0;
            if (!kept)
                kept.emplace(passIndexes_.first(i), passLines_.first(i));
            continue;
        }
        if (kept) {
            kept->first.append(index);
            kept->second.append(passLines_.at(i));
        }
    }
    if (!kept)
        return;
    passIndexes_ = std::move(kept->first);
    passLines_ = std::move(kept->second);
}

bool RunEngine::launchLine(qsizetype i) {
    const QString& line = passLines_.at(i);
    const QString address = ExtractAddress(CleanAddressLine(line));
    if (!CheckEmailSyntax(address) || firstLineWithItsAddress_.contains(i))
        return false;
    VerificationTask task;
    task.FExtraInfo = address;
    task.FriginalInfo = line;
    task.FTaskNumber = int(i);
    task.FUrl = VerificationUrl(settings_.apiUrl, settings_.apiKey, address);
    task.FRequestRetries = settings_.requestRetries;
    task.FReadTimeout = settings_.readTimeoutMs;
    task.clientOptions = settings_.clientOptions;
    task.pass = passNumber_;
    task.sameAddressLines = sameAddressLines_.value(i);
    task.apiKey = settings_.apiKey;
    // The result comes back as a call posted to this engine; `this` is touched only there, on the
    // main thread, and a call still posted when the engine goes is dropped with it.
    auto handOff = [post = inbox_.post(), this](VerificationTask done, VerificationResult result) {
        post->post([this, done = std::move(done), result = std::move(result)] { resultArrived(done, result); });
    };
    try {
        TVerificationThread::Start(std::make_unique<TVerificationThread>(log_, std::move(handOff), std::move(task)));
    } catch (const std::exception& e) {
        failRun(QString::fromUtf8(e.what()));
        return false;
    }
    markAwaited(i, true);
    return true;
}

void RunEngine::passLaunched() {
    // Lines a slow-down sent back end the launching a second time, while the pass drains.
    if (phase_ == RunPhase::Launching) {
        AddStatus(QStringLiteral("Waiting for all threads."));
        phase_ = RunPhase::Draining;
    }
    afterResult();
}

void RunEngine::passEnded() {
    if (nextPassIndexes_.isEmpty() || phase_ == RunPhase::DrainingStopped || FUnknownRetries <= 0 || !Reschedule()) {
        enterFinishing(phase_ == RunPhase::DrainingStopped ? RunPhase::FinishingStopped : RunPhase::Finishing);
        return;
    }
    AddStatus(QStringLiteral("**** Rescheduling ") + QString::number(passLines_.size()) +
              QStringLiteral(" unknown addresses. Retries =") + QString::number(FUnknownRetries) +
              QStringLiteral(" ****"));
    // The next pass begins at the event loop's next turn: a Stop that comes meanwhile starts none.
    phase_ = RunPhase::Between;
    nextPass_.start(0);
}

// Between passes: the host's choice of the lines that stayed unknown becomes the next pass's
// list, each as recorded; a line the host wrote itself joins the run's list with a record of its
// own. False when nothing is left to ask.
bool RunEngine::Reschedule() {
    const QList<RunHost::NextPassLine> next = host_.nextPassLines(std::exchange(nextPassIndexes_, {}));
    passIndexes_.clear();
    passLines_.clear();
    for (const RunHost::NextPassLine& line : next) {
        if (line.listIndex >= 0 && line.listIndex < runLines_.size()) {
            passIndexes_.append(line.listIndex);
            passLines_.append(TrimControl(runLines_.at(line.listIndex)));
        } else if (line.listIndex < 0) {
            passIndexes_.append(int(runLines_.size()));
            runLines_.append(line.text);
            records_.append(LineRecord{});
            recorder_.lineAdded(line.text);
            passLines_.append(TrimControl(line.text));
        }
    }
    if (passLines_.isEmpty())
        return false;
    observer_.rescheduled(passLines_);
    return true;
}

void RunEngine::afterResult() {
    if (launcher_.threadsUnderWay() > 0)
        return;
    switch (phase_) {
    case RunPhase::Draining:
    case RunPhase::DrainingStopped:
        // Lines a slow-down sent back are still to be asked.
        if (!launcher_.hasLinesLeft())
            passEnded();
        break;
    case RunPhase::Finishing:
    case RunPhase::FinishingStopped:
    case RunPhase::FinishingFailed:
        finish();
        break;
    case RunPhase::Launching:
    case RunPhase::Between:
    case RunPhase::Idle:
        break;
    }
}

// ---- The end of a run ----

void RunEngine::failRun(const QString& message) {
    // The first error is the one the run ends with; one that comes once the run has ended (its
    // last recording failed after it) is only logged.
    if (phase_ == RunPhase::FinishingFailed)
        return;
    if (phase_ == RunPhase::Idle) {
        log_.LogMsg(message);
        return;
    }
    failure_ = message;
    enterFinishing(RunPhase::FinishingFailed);
}

void RunEngine::enterFinishing(RunPhase finishing) {
    launcher_.stop();
    nextPass_.stop();
    phase_ = finishing;
    observer_.progressChanged(0);
    afterResult();
}

void RunEngine::finish() {
    const RunOutcome outcome = phase_ == RunPhase::FinishingFailed    ? RunOutcome::Error
                               : phase_ == RunPhase::FinishingStopped ? RunOutcome::Stopped
                                                                      : RunOutcome::Completed;
    neverAskedLines_ = countNeverAsked();
    if (outcome != RunOutcome::Completed)
        reportNeverAsked();
    RunEnd end = endOfRun(outcome);
    // The folder is still the run's: no other run sees the files while they are made.
    // Lines a file made again from the journal holds are not lost.
    lostResultLines_ = recorder_.finish(outcome == RunOutcome::Completed && end.unansweredLines == 0);
    end.lostResultLines = lostResultLines_;
    folderLock_.reset();
    // Its connections close once the last worker has let go of them.
    settings_.clientOptions.pool.reset();
    phase_ = RunPhase::Idle;
    failure_.clear();
    runLines_.clear();
    records_.clear();
    passLines_.clear();
    passIndexes_.clear();
    observer_.progressChanged(0);
    observer_.runFinished(end);
}

int RunEngine::NeverAskedLines() const {
    return phase_ == RunPhase::Idle ? neverAskedLines_ : countNeverAsked();
}

int RunEngine::countNeverAsked() const {
    int count = 0;
    for (qsizetype i = 0; i < runLines_.size(); ++i) {
        const LineRecord& record = records_.at(i);
        if (record.pass == 0 && !record.awaited && !record.leftOut && !WellFormedAddress(runLines_.at(i)).isEmpty())
            ++count;
    }
    return count;
}

int RunEngine::UnansweredLines() const {
    // A line under way in a later pass keeps the answer of the pass before.
    return int(std::count_if(records_.cbegin(), records_.cend(), [](const LineRecord& record) {
        return (record.pass > 0 && record.requestFailed) || (record.awaited && !record.verdict);
    }));
}

int RunEngine::PassAddresses() const {
    return CountAddresses(passLines_);
}

void RunEngine::markAwaited(qsizetype passLine, bool awaited) {
    const auto mark = [&](qsizetype line) {
        if (const int index = passIndexes_.value(line, -1); index >= 0)
            records_[index].awaited = awaited;
    };
    mark(passLine);
    for (const auto& [lineNumber, line] : sameAddressLines_.value(passLine))
        mark(lineNumber);
}

void RunEngine::reportNeverAsked() {
    if (neverAskedLines_ == 1)
        AddStatus(QStringLiteral("1 line of the list was never asked"));
    else if (neverAskedLines_ > 1)
        AddStatus(QStringLiteral("%1 lines of the list were never asked").arg(neverAskedLines_));
}

RunEnd RunEngine::endOfRun(RunOutcome outcome) const {
    RunEnd end = notStarted(outcome, failure_);
    end.lostResultLines = lostResultLines_;
    end.neverAskedLines = neverAskedLines_;
    end.requests = requests_;
    end.failedRequests = failedRequests_;
    end.threadCapWaitMs = launcher_.heldMs();
    end.leftOutLines = counts_.leftOut;
    end.unansweredLines = UnansweredLines();
    int most = 0;
    for (auto it = failureReasons_.cbegin(); it != failureReasons_.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            end.commonFailure = it.key();
        }
    return end;
}

bool RunEngine::askAgainLater(const VerificationTask& task, const VerificationResult& result, int listIndex) {
    if (!result.slowDown) {
        launcher_.slowDown().noteAnswer();
        slowDownsInARow_.remove(listIndex);
        return false;
    }
    if (!passGoesOn() || ++slowDownsInARow_[listIndex] >= SlowDownGate::MostSlowDownsPerAddress) {
        slowDownsInARow_.remove(listIndex);
        return false;
    }
    if (const int waitMs = launcher_.slowDown().noteSlowDown(result.retryAfterMs); waitMs > 0)
        AddStatus(QStringLiteral("The service asks to slow down: waiting %1 s").arg((waitMs + 999) / 1000));
    launcher_.askAgain(task.FTaskNumber);
    return true;
}

// ---- Recording a result ----

void RunEngine::resultArrived(const VerificationTask& task, const VerificationResult& result) {
    // An error in the recording ends the run with it, as one raised while launching does.
    try {
        PublishResult(task, result);
    } catch (const std::exception& e) {
        failRun(QString::fromUtf8(e.what()));
    } catch (...) {
        failRun(QStringLiteral("An unexpected error occurred while a result was recorded."));
    }
}

void RunEngine::PublishResult(const VerificationTask& task, const VerificationResult& result) {
    assertMainThread();
    const int listIndex = passIndexes_.value(task.FTaskNumber, -1);
    if (askAgainLater(task, result, listIndex)) {
        launcher_.workerEnded();
        afterResult();
        return;
    }
    markAwaited(task.FTaskNumber, false);
    ++requests_;
    if (result.requestFailed) {
        ++failedRequests_;
        ++failureReasons_[result.failureReason.isEmpty() ? TrimControl(BlankControls(result.FJson))
                                                         : result.failureReason];
    }
    try {
        // A worker that failed before its verdict changes no page, counter or file.
        if (result.verdict) {
            recordLine(*result.verdict, listIndex, task.FriginalInfo, result.FEInfoANSI, result.FWriteStringToFile,
                       task, result, true);
            for (const auto& [lineNumber, line] : task.sameAddressLines) {
                const WorkerTexts texts = DeriveWorkerTexts(result.FJson, task.FExtraInfo, line);
                VerificationTask same = task;
                same.FTaskNumber = lineNumber;
                recordLine(*result.verdict, passIndexes_.value(lineNumber, -1), line, texts.eInfoAnsi,
                           texts.writeStringToFile, same, result, false);
            }
        } else {
            if (listIndex >= 0)
                records_[listIndex].pass = task.pass;
            observer_.resultRecorded({result.verdict, task.FriginalInfo, task.FExtraInfo, result.FEInfoANSI,
                                      result.FWriteStringToFile, result.FResponseTime, result.requestFailed,
                                      result.FJson, result.failure, true, task.FTaskNumber, task.pass, listIndex});
        }
        AddStatus(FormatSecondsHashDotHash(result.FResponseTime, decimalSeparator_) + QStringLiteral("s ") +
                      BlankControls(result.FJson),
                  result.requestFailed ? StatusSource::FailedRequest : StatusSource::Answer);
        RefreshChart();
    } catch (...) {
        // The worker counts as ended whatever became of its recording, so the run never waits for
        // it; the error that ends the run takes the transition.
        launcher_.workerEnded();
        throw;
    }
    launcher_.workerEnded();
    afterResult();
}

void RunEngine::recordLine(Verdict verdict, int listIndex, const QString& inputLine, const QString& shownText,
                           const QString& resultLine, const VerificationTask& task, const VerificationResult& result,
                           bool ownRequest) {
    counts_.add(verdict);
    if (verdict == Verdict::Unknown && listIndex >= 0)
        nextPassIndexes_.append(listIndex);
    observer_.resultRecorded({verdict, inputLine, task.FExtraInfo, shownText, resultLine, result.FResponseTime,
                              result.requestFailed, result.FJson, result.failure, ownRequest, task.FTaskNumber,
                              task.pass, listIndex});
    const bool toAllResults = verdict != Verdict::Unknown || FUnknownRetries == 0;
    const Outcome outcome = result.requestFailed          ? Outcome::Failed
                            : verdict == Verdict::Valid   ? Outcome::Valid
                            : verdict == Verdict::Invalid ? Outcome::Invalid
                                                          : Outcome::Unknown;
    recorder_.record(listIndex, task.pass, outcome, resultLine, toAllResults);
    if (listIndex < 0)
        return;
    LineRecord& record = records_[listIndex];
    record.pass = task.pass;
    record.verdict = verdict;
    record.requestFailed = result.requestFailed;
}

// ---- Status log, chart and files ----

void RunEngine::AddStatus(const QString& text, StatusSource source) {
    observer_.statusLine(QStringLiteral("MSG: ") + ShortenForStatusLog(text) + QLatin1Char('.'), source);
    if (counts_.total > 0)
        observer_.progressChanged(counts_.percentDone());
}

void RunEngine::RefreshChart() {
    observer_.countsChanged(counts_.valid, counts_.invalid, counts_.unknown);
}

void RunEngine::lineLost(const QString& path, const QString& reason) {
    ++lostResultLines_;
    log_.LogMsg(QStringLiteral("Could not write a result line to ") + path + QStringLiteral(": ") + reason);
    observer_.lineLost(path, reason);
}
