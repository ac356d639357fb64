#include "Verifier.h"

#include "AddressRoutines.h"
#include "ConnectionPool.h"
#include "FailureClassification.h"
#include "FileIo.h"
#include "FileLock.h"
#include "Formatting.h"
#include "Journal.h"
#include "ListInput.h"
#include "QuotaRequest.h"
#include "ResultField.h"
#include "ServiceCheck.h"
#include "StopSignals.h"
#include "TextFile.h"
#include "TextRules.h"
#include "TrustStore.h"
#include "UrlText.h"
#include "WorkBeside.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdlib>
#include <future>
#include <unistd.h>
#include <utility>

namespace {

// The largest key file read; a key has at most 1,502 bytes.
constexpr qint64 maxKeyFileSize = 64 * 1024;
// The largest CA file read: the system's bundle has about 200 KiB.
constexpr qint64 maxCaFileSize = 64 * 1024 * 1024;

QString timeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString outcomeName(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Completed:
        return QStringLiteral("completed");
    case RunOutcome::Stopped:
        return QStringLiteral("stopped");
    case RunOutcome::Refused:
        return QStringLiteral("refused");
    case RunOutcome::Error:
        break;
    }
    return QStringLiteral("error");
}

// What work beside the main thread threw, as an error text.
QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unexpected error occurred");
    }
}

} // namespace

Verifier::Verifier(CommandLine options)
    : options_(std::move(options)), stdout_(STDOUT_FILENO, QStringLiteral("standard output")),
      stderr_(STDERR_FILENO, QStringLiteral("standard error")),
      progress_(!options_.quiet && stderr_.isTerminal()
                    ? std::make_unique<ProgressLine>(
                          stderr_, ProgressLine::TermTakesEscapes(qEnvironmentVariable("TERM")), STDERR_FILENO)
                    : nullptr),
      // The engine's boxes ("Verification completed!") are status-log lines here: a run that went
      // well says nothing on standard error.
      console_({[this](const QString& line, StatusSource source) { statusLine(line, source); },
                [this](const QString& text) { logLine(text); },
                [this](const QString& text) {
                    errorShown_ = true;
                    fail(text);
                },
                [this](const RecordedResult& result, int lineNumber) { resultRecorded(result, lineNumber); }},
               progress_.get(), options_.outDir) {
    clock_.start();
}

Verifier::~Verifier() = default;

void Verifier::start() {
    // From here on a stop signal is heard as an event: while standard input or the service is
    // waited for, as well as in the run.
    stopSignals_.emplace([this] { stop(); }, [this] { abort(); });
    if (const std::optional<Ending> ending = prepare())
        return end(*ending);
    if (options_.quota)
        return askQuota();
    readLists();
}

void Verifier::end(const Ending& ending) {
    QCoreApplication::exit(finish(ending));
}

Verifier::Status Verifier::badUsage(const QString& message, bool json) {
    OutputStream(STDERR_FILENO, QString())
        .writeText(QStringLiteral("ravelmont-verify: %1\nTry 'ravelmont-verify --help'.\n").arg(message));
    if (json) {
        RunSummary summary;
        summary.outcome = QStringLiteral("error");
        summary.exitStatus = BadUsage;
        summary.message = message;
        OutputStream out(STDOUT_FILENO, QString());
        out.write(summary.json());
        if (!out.failure().isEmpty())
            return FileFailed;
    }
    return BadUsage;
}

// What is settled at once: the log, the settings, the key and the trust. Nothing: go on.
std::optional<Verifier::Ending> Verifier::prepare() {
    if (!options_.logFile.isEmpty()) {
        QString reason;
        log_ = OutputStream::openLog(options_.logFile, &reason);
        if (!log_)
            return Ending{FileFailed, QStringLiteral("cannot write the log %1: %2").arg(options_.logFile, reason)};
    }
    logLine(QStringLiteral("ravelmont-verify %1 begins in %2; arguments: %3")
                .arg(QCoreApplication::applicationVersion(), QDir::currentPath(),
                     shownArguments(QCoreApplication::arguments().mid(1))));
    if (const QString problem = loadSettings(); !problem.isEmpty())
        return Ending{FileFailed, problem};
    applyCommandLine();
    // A URL from the settings file is checked as --url is: bad usage, before anything is sent.
    if (!parameters_.apiUrl.isEmpty() && !IsServiceUrl(parameters_.apiUrl))
        return Ending{BadUsage,
                      QStringLiteral("the service URL '%1' of the settings file %2 is not an http:// or https:// "
                                     "URL")
                          .arg(HideUserInfo(parameters_.apiUrl), options_.settingsFile)};
    if (const QString problem = takeApiKey(); !problem.isEmpty())
        return Ending{FileFailed, problem};
    // Asking with an empty key in its place would only be refused, and would say nothing of why.
    if (parameters_.apiKey.isEmpty() && !savedKeyProblem_.isEmpty())
        return Ending{ServiceFailed, QStringLiteral("the API key saved in the settings file %1 cannot be turned back "
                                                    "(%2): save it again in the window, or give it with --key-file "
                                                    "FILE or RAVELMONT_API_KEY")
                                         .arg(options_.settingsFile, savedKeyProblem_)};
    if (const QString problem = checkTrust(); !problem.isEmpty())
        return Ending{FileFailed, problem};
    if (options_.quota)
        return parameters_.apiUrl.isEmpty() ? std::optional(noUrl()) : std::nullopt;
    if (parameters_.unknownRetries < 1)
        return Ending{BadUsage,
                      QStringLiteral("the settings file %1 sets UnknownRetries to %2, which runs no pass: give "
                                     "--passes N (1 to %3)")
                          .arg(options_.settingsFile)
                          .arg(parameters_.unknownRetries)
                          .arg(UnknownRetriesRange.maximum)};
    return std::nullopt;
}

void Verifier::readLists() {
    // Reading and matching a large list takes seconds: it is done beside this thread, which keeps
    // hearing the stop signals meanwhile.
    struct Read {
        QStringList lines;
        int addresses = 0;
        QString digest;
    };
    // The main thread takes what was read once the reading has returned.
    auto read = std::make_shared<Read>();
    RunBeside(
        [this, read] {
            read->lines = ReadLists(options_.lists);
            // The digest for the journal beside the count, or at get() without a thread to spare.
            std::future<QString> digest = std::async(std::launch::async | std::launch::deferred,
                                                     [read] { return Journal::ListDigest(read->lines); });
            read->addresses = CountAddresses(read->lines);
            read->digest = digest.get();
        },
        inbox_.post(),
        [this, read](std::exception_ptr failure) {
            lines_ = std::move(read->lines);
            addresses_ = read->addresses;
            listDigest_ = std::move(read->digest);
            listsRead(failure);
        });
}

void Verifier::listsRead(std::exception_ptr failure) {
    if (failure)
        return end({FileFailed, failureText(failure)});
    linesRead_ = int(lines_.size());
    if (lines_.isEmpty()) {
        say(QStringLiteral("the address list is empty: nothing to verify"));
        return end({});
    }
    if (addresses_ == 0) {
        say(QStringLiteral("no line holds an address: nothing to verify"));
        return end({});
    }
    if (parameters_.apiUrl.isEmpty())
        return end(noUrl());
    if (const QString problem = checkResultFolder(); !problem.isEmpty())
        return end({FileFailed, problem});
    if (!options_.resume)
        return checkService();
    logLine(QStringLiteral("reading the journal in %1 to resume").arg(options_.outDir));
    auto continuation = std::make_shared<std::shared_ptr<const Continuation>>();
    RunBeside([this, continuation] { *continuation = std::make_shared<const Continuation>(options_.outDir, lines_); },
              inbox_.post(),
              [this, continuation](std::exception_ptr failure) {
                  continuation_ = std::move(*continuation);
                  resumeRead(failure);
              });
}

void Verifier::resumeRead(std::exception_ptr failure) {
    if (failure)
        return end({FileFailed, failureText(failure)});
    checkService();
}

// Before a single file or folder is made: a wrong key or URL, or a proxy in the way, would
// otherwise cost a whole run.
void Verifier::checkService() {
    if (!options_.check)
        return prepareFolderAndRun();
    auto problem = std::make_shared<QString>();
    askService([this, problem] { *problem = CheckService(parameters_.apiUrl, parameters_.apiKey, clientOptions_); },
               [this, problem] {
                   if (problem->isEmpty())
                       return prepareFolderAndRun();
                   if (parameters_.apiKey.isEmpty())
                       *problem += options_.settingsFile.isEmpty()
                                       ? QStringLiteral(" (no API key was given: use --key-file FILE, "
                                                        "RAVELMONT_API_KEY or --settings FILE)")
                                       : QStringLiteral(" (the settings file %1 holds no API key: use --key-file FILE "
                                                        "or RAVELMONT_API_KEY)")
                                             .arg(options_.settingsFile);
                   end({ServiceFailed, *problem});
               });
}

// A question to the service waits on the network: it goes beside the main thread, and a failure to
// ask at all ends the run.
void Verifier::askService(std::function<void()> ask, std::function<void()> then) {
    RunBeside(std::move(ask), inbox_.post(), [this, then = std::move(then)](std::exception_ptr failure) {
        if (failure)
            return end({ServiceFailed, failureText(failure)});
        then();
    });
}

void Verifier::prepareFolderAndRun() {
    if (const QString problem = prepareResultFolder(); !problem.isEmpty())
        return end({FileFailed, problem});
    verify();
}

// The settings file's six values, with the window's fallbacks; without a file, the window's
// defaults.
QString Verifier::loadSettings() {
    const QString& file = options_.settingsFile;
    if (file.isEmpty())
        return QString();
    // Read once here to refuse what is not a regular file: the settings reader takes such a file
    // for a missing one.
    QString reason;
    if (!ReadRegularFile(file, MaxTextFileSize, &reason))
        return QStringLiteral("cannot read the settings file %1: %2").arg(file, reason);
    const ParametersRead read = ReadParameters(file);
    parameters_ = read.parameters;
    for (const QString& note : read.notes)
        statusLine(QStringLiteral("MSG: ") + note + QLatin1Char('.'));
    if (read.keyUnreadable) {
        savedKeyProblem_ = read.keyProblem;
        statusLine(QStringLiteral("MSG: The saved API key could not be read and must be entered again (%1).")
                       .arg(read.keyProblem));
    }
    return QString();
}

// Options given on the command line win over the settings.
void Verifier::applyCommandLine() {
    if (options_.url)
        parameters_.apiUrl = *options_.url;
    if (options_.passes)
        parameters_.unknownRetries = *options_.passes;
    if (options_.threads)
        parameters_.maxThreads = *options_.threads;
    if (options_.readTimeoutSeconds)
        parameters_.readTimeoutSeconds = *options_.readTimeoutSeconds;
    if (options_.attempts)
        parameters_.requestRetries = *options_.attempts;
    ClientOptions& client = clientOptions_;
    client.proxy = options_.proxy;
    client.caFile = options_.caFile;
    client.caPath = options_.caPath;
    // The check of the service, the quota request and the run go out on the same warm connections.
    client.pool = std::make_shared<ConnectionPool>(parameters_.maxThreads);
}

// --cacert and --capath: a file or folder that gives no certificate would fail every request.
QString Verifier::checkTrust() {
    if (!options_.caFile.isEmpty()) {
        QString reason;
        if (!ReadRegularFile(options_.caFile, maxCaFileSize, &reason))
            return QStringLiteral("cannot read the CA file %1: %2").arg(options_.caFile, reason);
    }
    if (!options_.caFile.isEmpty() && CertificatesInFile(options_.caFile) == 0)
        return QStringLiteral("the CA file %1 holds no certificate (it takes PEM certificates, such as those "
                              "beginning \"-----BEGIN CERTIFICATE-----\")")
            .arg(options_.caFile);
    if (!options_.caPath.isEmpty() && !QFileInfo(options_.caPath).isDir())
        return QStringLiteral("the CA folder %1 is not a folder").arg(options_.caPath);
    if (!options_.caPath.isEmpty() && !HoldsHashedCertificates(options_.caPath))
        return QStringLiteral("the CA folder %1 holds no certificate under its hashed name (make the names with "
                              "openssl rehash %1)")
            .arg(options_.caPath);
    if ((!options_.caFile.isEmpty() || !options_.caPath.isEmpty()) &&
        !SharedTrustStore(TrustPathsFor(options_.caFile, options_.caPath)))
        return QStringLiteral("no certificate could be loaded from %1")
            .arg(options_.caFile.isEmpty() ? options_.caPath : options_.caFile);
    return QString();
}

QString Verifier::takeApiKey() {
    if (!options_.keyFile.isEmpty()) {
        QString reason;
        const std::optional<QByteArray> bytes = ReadRegularFile(options_.keyFile, maxKeyFileSize, &reason);
        if (!bytes)
            return QStringLiteral("cannot read the key file %1: %2").arg(options_.keyFile, reason);
        const QString key = TrimControl(QString::fromUtf8(bytes->left(bytes->indexOf('\n'))));
        if (key.isEmpty())
            return QStringLiteral("the key file %1 holds no key on its first line").arg(options_.keyFile);
        parameters_.apiKey = key;
    } else if (const QString key = TrimControl(qEnvironmentVariable("RAVELMONT_API_KEY")); !key.isEmpty()) {
        parameters_.apiKey = key;
    }
    return QString();
}

// What can be told of the result folder before anything is made.
QString Verifier::checkResultFolder() const {
    const QString& folder = options_.outDir;
    if (folder.isEmpty())
        return QStringLiteral("the current folder no longer exists: give the result folder with --out DIR");
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        return QStringLiteral("the result folder %1 is not a folder").arg(folder);
    return QString();
}

// The run driver writes its files without a word when they cannot be written; a folder that
// cannot take them is found here, before the run's first request.
QString Verifier::prepareResultFolder() {
    const QString& folder = options_.outDir;
    if (const QString problem = checkResultFolder(); !problem.isEmpty())
        return problem;
    if (QString reason; !MakeFolderPath(folder, &reason))
        return QStringLiteral("cannot make the result folder %1: %2").arg(folder, reason);
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".ravelmont-verify-XXXXXX")));
    if (!probe.open() || probe.write("probe\n", 6) != 6 || !probe.flush())
        return QStringLiteral("cannot write to the result folder %1: %2").arg(folder, probe.errorString());
    return QString();
}

Verifier::Ending Verifier::noUrl() const {
    return {ServiceFailed, QStringLiteral("no service URL: give --url, or --settings with a file that holds APIUrl")};
}

void Verifier::askQuota() {
    auto answer = std::make_shared<QuotaAnswer>();
    askService(
        [this, answer] { *answer = RequestQuota(parameters_.apiUrl, parameters_.apiKey, clientOptions_); },
        [this, answer] {
            quota_ = answer->quota;
            if (!quota_ && answer->certificateRejected)
                return end({ServiceFailed, QStringLiteral("The service could not be reached: %1; %2")
                                               .arg(answer->unreachable, UntrustedCertificateHint())});
            // The window's words name the environment alone; here --proxy may have named it.
            if (!quota_ && answer->proxyFailure != ProxyFailure::None)
                return end({ServiceFailed, QStringLiteral("The service could not be reached: %1; check the proxy that "
                                                          "--proxy, http_proxy, https_proxy or all_proxy names")
                                               .arg(answer->unreachable)});
            // The window's rule takes any such answer for a wrong key; a script is told what came.
            if (!quota_ && !answer->refusal.isEmpty())
                return end(
                    {ServiceFailed,
                     QStringLiteral("%1 (the service answered %2)").arg(QuotaMessage(*answer), answer->refusal)});
            if (!quota_)
                return end({ServiceFailed, QuotaMessage(*answer)});
            if (!options_.json)
                stdout_.writeText(QuotaMessage(*answer) + QLatin1Char('\n'));
            end({});
        });
}

void Verifier::verify() {
    console_.setLines(lines_);
    RunSettings settings;
    settings.unknownRetries = parameters_.unknownRetries;
    settings.maxThreads = parameters_.maxThreads;
    settings.requestRetries = parameters_.requestRetries;
    settings.readTimeoutMs = ReadTimeoutMs(parameters_.readTimeoutSeconds);
    settings.apiUrl = parameters_.apiUrl;
    settings.apiKey = parameters_.apiKey;
    // Whole microseconds a line, rounded up: never faster than asked.
    settings.lineSlot = std::chrono::microseconds((1000000 + options_.rate - 1) / options_.rate);
    settings.askEachAddressOnce = options_.unique;
    settings.keepResultFiles = options_.resume;
    settings.continuation = continuation_;
    settings.listDigest = listDigest_;
    settings.clientOptions = clientOptions_;
    logLine(QStringLiteral("lists: %1; %2; URL %3, passes %4, threads %5, attempts %6, read time-out %7 s, "
                           "rate %8 lines/s, result folder %9%10%11%12")
                .arg(options_.lists.join(QStringLiteral(", ")))
                .arg(CountOf(lines_.size(), u"line", u"lines"))
                .arg(HideUserInfo(parameters_.apiUrl))
                .arg(parameters_.unknownRetries)
                .arg(parameters_.maxThreads)
                .arg(parameters_.requestRetries)
                .arg(parameters_.readTimeoutSeconds)
                .arg(options_.rate)
                .arg(options_.outDir, options_.resume ? QStringLiteral(", resumed") : QString(),
                     options_.unique ? QStringLiteral(", each address once a pass") : QString(),
                     options_.proxy.isEmpty() ? QString() : QStringLiteral(", proxy ") + HideUserInfo(options_.proxy)));
    errorShown_ = false; // only an error of the run itself ends it early
    console_.start(settings, [this] { runEnded(); });
}

void Verifier::runEnded() {
    if (console_.tally().outcome == RunOutcome::Error) {
        errorShown_ = true;
        fail(console_.tally().endMessage);
    }
    end(runEnding());
}

namespace {

QString heldBy(const QString& holder) {
    return holder.isEmpty() ? QString() : QStringLiteral(" (held by %1)").arg(holder);
}

} // namespace

Verifier::Ending Verifier::runEnding() const {
    if (console_.tally().outcome == RunOutcome::Refused)
        return {FolderHeld,
                QStringLiteral("another run holds the result folder %1%2; nothing was touched")
                    .arg(options_.outDir, heldBy(FileLock::HolderOf(QDir(options_.outDir).filePath(RunLockFile))))};
    if (console_.tally().linesLost > 0)
        return {FileFailed, QStringLiteral("%1 could not be written; see the log")
                                .arg(CountOf(console_.tally().linesLost, u"result line", u"result lines"))};
    if (failureLimitReached_)
        return {ServiceFailed, QStringLiteral("the run was stopped after %1 in a row failed; the last: %2")
                                   .arg(CountOf(options_.maxFailures, u"request", u"requests"))
                                   .arg(lastFailure_)};
    if (errorShown_)
        return {Stopped, QStringLiteral("the run ended early because of an error")};
    if (stopped_)
        return {Stopped, QString()};
    if (console_.tally().requests > 0 && console_.tally().failedRequests == console_.tally().requests)
        return {ServiceFailed, QStringLiteral("no address could be verified: every request failed; see the log")};
    if (const int unanswered = console_.tally().unanswered; unanswered > 0)
        return {ServiceFailed,
                (unanswered == 1
                     ? QStringLiteral("1 address got no answer (its last request failed)")
                     : QStringLiteral("%1 addresses got no answer (their last request failed)").arg(unanswered)) +
                    QStringLiteral(": run again with --resume once the service answers")};
    return {};
}

void Verifier::resultRecorded(const RecordedResult& result, int lineNumber) {
    if (options_.jsonLines)
        toStandardOutput(ResultJson(result, lineNumber));
    if (!result.ownRequest)
        return;
    if (!result.requestFailed) {
        failuresInARow_ = 0;
        return;
    }
    // A worker that failed outside its request tells no kind: its answer's text says what happened.
    lastFailure_ = result.failure.isEmpty() ? QStringLiteral("error: ") + BlankControls(result.answer).simplified()
                                            : result.failure;
    logLine(QStringLiteral("Request for %1 (line %2, pass %3) failed: %4")
                .arg(result.address)
                .arg(lineNumber)
                .arg(result.pass)
                .arg(lastFailure_));
    if (options_.maxFailures > 0 && ++failuresInARow_ >= options_.maxFailures && !failureLimitReached_) {
        failureLimitReached_ = true;
        // Stop at the event loop's next turn, as the button would be pressed: not inside this result's recording.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { stopForFailures(); }, Qt::QueuedConnection);
    }
}

void Verifier::stopForFailures() {
    RunEngine& engine = console_.engine();
    if (!engine.Snapshot().running() || engine.Snapshot().stopRequested())
        return;
    say(QStringLiteral("stopping: %1 in a row failed").arg(CountOf(options_.maxFailures, u"request", u"requests")));
    engine.Stop();
}

// The first Ctrl+C, SIGTERM or SIGHUP: the Stop button.
void Verifier::stop() {
    if (!console_.engine().Snapshot().running())
        abort(); // before the run has begun or after it has ended there is nothing to wait for
    stopped_ = true;
    say(QStringLiteral("stopping: the requests under way finish and are recorded (Ctrl+C again ends at once)"));
    console_.engine().Stop();
}

// A second one: record the results already handed over, then end without waiting for the rest.
// Each result line is appended whole as it is recorded, so no file is left half-written.
void Verifier::abort() {
    stopped_ = true;
    console_.recordWaitingResults();
    console_.countUnfinished();
    console_.endRecording();
    std::_Exit(finish(runEnding()));
}

Verifier::Status Verifier::finish(Ending ending) {
    if (finished_)
        return ending.status;
    finished_ = true;
    if (!ending.message.isEmpty())
        fail(ending.message);
    // With --verbose, every failed request has had its line on standard error.
    if (!options_.verbose && console_.tally().failedRequests > 0)
        fail(QStringLiteral("%1 %2 failed; %3")
                 .arg(console_.tally().failedRequests)
                 .arg(console_.tally().failedRequests == 1 ? QStringLiteral("request") : QStringLiteral("requests"),
                      log_ ? QStringLiteral("the status log in %1 says why").arg(options_.logFile)
                           : QStringLiteral("run with --log FILE or --verbose to see why")));
    if (const QString lost = lostOutput(); !lost.isEmpty() && ending.status != FolderHeld) {
        ending = {FileFailed, QStringLiteral("output was lost: %1").arg(lost)};
        fail(ending.message);
    }
    const RunSummary result = summary(ending);
    // Advice, not an error: a run that completed exits 0 and, with --quiet, says nothing.
    if (result.threadCapHeldMs > 0)
        say(QStringLiteral("note: the thread cap held the pace below --rate for %1 s of the run: raise --threads")
                .arg(double(result.threadCapHeldMs) / 1000, 0, 'f', 1));
    // On a terminal the progress line gives way to the final counts, which stay on the screen.
    if (progress_ && console_.tally().outcome)
        progress_->finish(QStringLiteral("ravelmont-verify: ") + result.line() + QLatin1Char('\n'));
    logLine(QStringLiteral("ends with exit status %1: %2%3")
                .arg(ending.status)
                .arg(result.line(), ending.message.isEmpty() ? QString() : QStringLiteral("; ") + ending.message));
    if (options_.json)
        toStandardOutput(result.json());
    // The summary, or the log's last line, could not be written itself.
    if (const QString lost = lostOutput(); !lost.isEmpty() && ending.status != FolderHeld) {
        if (ending.status != FileFailed)
            fail(QStringLiteral("output was lost: %1").arg(lost));
        ending.status = FileFailed;
    }
    return ending.status;
}

RunSummary Verifier::summary(const Ending& ending) const {
    RunSummary s;
    if (console_.tally().outcome)
        s.outcome = console_.tally().outcome == RunOutcome::Completed && console_.tally().unanswered > 0
                        ? QStringLiteral("unanswered")
                        : outcomeName(*console_.tally().outcome);
    else if (stopped_)
        s.outcome = QStringLiteral("stopped");
    else
        s.outcome = ending.status == Completed ? QStringLiteral("completed") : QStringLiteral("error");
    s.exitStatus = ending.status;
    s.message = ending.message;
    s.linesRead = linesRead_;
    s.addresses = addresses_;
    s.linesSkipped = console_.tally().linesSkipped;
    s.linesNeverAsked = console_.engine().NeverAskedLines();
    s.valid = console_.tally().valid;
    s.invalid = console_.tally().invalid;
    s.unknown = console_.tally().unknown;
    s.requests = console_.tally().requests;
    s.failedRequests = console_.tally().failedRequests;
    s.unanswered = console_.tally().unanswered;
    if (options_.rateGiven && console_.tally().threadCapWaitMs * 10 > clock_.elapsed())
        s.threadCapHeldMs = console_.tally().threadCapWaitMs;
    s.lostResultLines = console_.tally().linesLost;
    s.passes = console_.tally().passes;
    s.elapsedMs = clock_.elapsed();
    s.outDir = options_.outDir;
    // The files are named only when a run went ahead to make them (or found them held); a second
    // signal ends the program while the run, and so its files, are still there.
    s.filesMade = console_.tally().outcome.has_value() || console_.engine().Snapshot().running();
    s.quotaOnly = options_.quota;
    s.quota = quota_;
    return s;
}

QString Verifier::lostOutput() const {
    QStringList lost;
    for (const OutputStream* stream : {&stdout_, &stderr_, static_cast<const OutputStream*>(log_.get())})
        if (stream && !stream->failure().isEmpty())
            lost << stream->name() + QStringLiteral(" (") + stream->failure() + QLatin1Char(')');
    return lost.join(QStringLiteral(", "));
}

QString Verifier::shownArguments(const QStringList& arguments) {
    QStringList shown;
    bool urlValue = false; // the argument is the value of --url or --proxy
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.left(equals);
        if (urlValue)
            shown << HideUserInfo(argument);
        else if (equals > 0 && (name == QStringLiteral("--url") || name == QStringLiteral("--proxy")))
            shown << name + QLatin1Char('=') + HideUserInfo(argument.mid(equals + 1));
        else
            shown << HideUserInfoInText(argument);
        urlValue = argument == QStringLiteral("--url") || argument == QStringLiteral("-url") ||
                   argument == QStringLiteral("--proxy") || argument == QStringLiteral("-proxy");
    }
    return shown.join(QLatin1Char(' '));
}

void Verifier::statusLine(const QString& line, StatusSource source) {
    // A failed request's own lines: the worker's (several lines, without the address), and the
    // time and "Error ..." text of its result. Its one line came with the result.
    if (source != StatusSource::FailedRequest)
        logLine(line);
}

void Verifier::logLine(const QString& line) {
    if (!log_ && !options_.verbose)
        return;
    // One line each: a worker's line may hold line ends of its own, ended the window's way.
    QString text = timeStamp() + QLatin1Char(' ') + line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text += QLatin1Char('\n');
    if (log_)
        log_->writeText(text);
    if (options_.verbose)
        toStandardError(text);
}

void Verifier::logFileLine(const QString& line) {
    if (log_)
        log_->writeText(timeStamp() + QLatin1Char(' ') + line + QLatin1Char('\n'));
}

void Verifier::toStandardError(const QString& text) {
    if (progress_)
        progress_->writeAbove(text);
    else
        stderr_.writeText(text);
}

void Verifier::toStandardOutput(QByteArrayView json) {
    // Else a line glued to the end of the progress line.
    if (progress_ && stdout_.isTerminal())
        progress_->wipe();
    stdout_.write(json);
}

void Verifier::say(const QString& text) {
    logFileLine(text);
    if (!options_.quiet)
        toStandardError(QStringLiteral("ravelmont-verify: ") + text + QLatin1Char('\n'));
}

void Verifier::fail(const QString& text) {
    logFileLine(QStringLiteral("error: ") + text);
    toStandardError(QStringLiteral("ravelmont-verify: ") + text + QLatin1Char('\n'));
}
