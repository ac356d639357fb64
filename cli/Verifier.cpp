#include "Verifier.h"

#include "QuotaCheck.h"
#include "StopSignals.h"
#include "UsefulTools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void printTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

Verifier::Verifier(CommandLine options)
    : options_(std::move(options)),
      progress_(!options_.quiet && ::isatty(STDERR_FILENO) ? std::make_unique<ProgressLine>(stderr) : nullptr),
      console_({[this](const QString& line) { statusLine(line); }, [this](const QString& text) { say(text); },
                [this](const QString& text) {
                    errorShown_ = true;
                    fail(text);
                }},
               progress_.get(), options_.outDir) {}

Verifier::~Verifier() = default;

Verifier::Status Verifier::run() {
    if (!openLog() || !loadSettings())
        return FileFailed;
    // From here on Ctrl+C is heard at every pump: in the quota request as well as in the run.
    const StopSignals stopSignals([this] { stop(); }, [this] { abort(); });
    applyCommandLine();
    if (!takeApiKey())
        return FileFailed;
    if (options_.quota)
        return parameters_.apiUrl.isEmpty() ? noUrl() : showQuota();

    const std::optional<QStringList> lines = readLists();
    if (!lines)
        return FileFailed;
    if (lines->isEmpty()) {
        say(QStringLiteral("the address list is empty: nothing to verify"));
        if (options_.json)
            std::fputs(summary(Completed).json().constData(), stdout);
        return Completed;
    }
    if (parameters_.apiUrl.isEmpty())
        return noUrl();
    if (!resultFolderWritable())
        return FileFailed;
    if (options_.checkKey && !requestQuota()) {
        fail(QuotaMessage(std::nullopt));
        return ServiceFailed;
    }
    return verify(*lines);
}

bool Verifier::openLog() {
    if (options_.logFile.isEmpty())
        return true;
    log_.setFileName(options_.logFile);
    if (!log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        fail(QStringLiteral("cannot write the log %1: %2").arg(options_.logFile, log_.errorString()));
        return false;
    }
    return true;
}

// The settings file's six values, with the window's fallbacks; without a file, the window's
// defaults.
bool Verifier::loadSettings() {
    const QString& file = options_.settingsFile;
    if (file.isEmpty())
        return true;
    QFile settings(file);
    if (QFileInfo(file).isDir() || !settings.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the settings file %1: %2")
                 .arg(file, QFileInfo(file).isDir() ? QStringLiteral("it is a folder") : settings.errorString()));
        return false;
    }
    const ParametersRead read = ReadParameters(file);
    parameters_ = read.parameters;
    for (const QString& note : read.notes)
        statusLine(QStringLiteral("MSG: ") + note + QLatin1Char('.'));
    if (read.keyUnreadable)
        statusLine(QStringLiteral("MSG: The saved API key could not be read and must be entered again (%1).")
                       .arg(read.keyProblem));
    return true;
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
}

std::optional<int> Verifier::requestQuota() {
    return RequestQuota(parameters_.apiUrl, parameters_.apiKey, [this] { console_.pump(); });
}

bool Verifier::takeApiKey() {
    if (!options_.keyFile.isEmpty()) {
        QFile file(options_.keyFile);
        if (QFileInfo(options_.keyFile).isDir() || !file.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the key file %1: %2")
                     .arg(options_.keyFile,
                          QFileInfo(options_.keyFile).isDir() ? QStringLiteral("it is a folder") : file.errorString()));
            return false;
        }
        const QString key = TrimControl(QString::fromUtf8(file.readLine()));
        if (key.isEmpty()) {
            fail(QStringLiteral("the key file %1 holds no key on its first line").arg(options_.keyFile));
            return false;
        }
        parameters_.apiKey = key;
    } else if (const QString key = qEnvironmentVariable("RAVELMONT_API_KEY"); !key.isEmpty()) {
        parameters_.apiKey = key;
    }
    return true;
}

// Read like Import: the same decoding; several lists are joined like drops.
std::optional<QStringList> Verifier::readLists() {
    QStringList lines;
    for (const QString& list : options_.lists) {
        try {
            lines += ReadTextFileLines(list);
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    }
    return lines;
}

// The run driver writes its files without a word when they cannot be written; a folder that
// cannot take them is found here, before a single request.
bool Verifier::resultFolderWritable() {
    if (options_.outDir.isEmpty()) {
        fail(QStringLiteral("the current folder no longer exists: give the result folder with --out DIR"));
        return false;
    }
    const QFileInfo folder(options_.outDir);
    if (!folder.isDir()) {
        fail(QStringLiteral("the result folder %1 %2")
                 .arg(options_.outDir,
                      folder.exists() ? QStringLiteral("is not a folder") : QStringLiteral("does not exist")));
        return false;
    }
    QTemporaryFile probe(QDir(options_.outDir).filePath(QStringLiteral(".ravelmont-verify-XXXXXX")));
    if (!probe.open() || probe.write("probe\n", 6) != 6 || !probe.flush()) {
        fail(QStringLiteral("cannot write to the result folder %1: %2").arg(options_.outDir, probe.errorString()));
        return false;
    }
    return true;
}

Verifier::Status Verifier::noUrl() {
    fail(QStringLiteral("no service URL: give --url, or --settings with a file that holds APIUrl"));
    return ServiceFailed;
}

Verifier::Status Verifier::showQuota() {
    const std::optional<int> quota = requestQuota();
    if (options_.json)
        std::fputs(quota ? qPrintable(QStringLiteral("{\"quota\":%1}\n").arg(*quota)) : "{\"quota\":null}\n", stdout);
    else if (quota)
        printTo(stdout, QuotaMessage(quota));
    if (!quota) {
        fail(QuotaMessage(quota));
        return ServiceFailed;
    }
    return Completed;
}

Verifier::Status Verifier::verify(const QStringList& lines) {
    addresses_ = CountAddresses(lines);
    RunEngine& engine = console_.engine();
    console_.setLines(lines);
    console_.setSettings({parameters_.unknownRetries, parameters_.maxThreads, parameters_.requestRetries,
                          parameters_.apiUrl, parameters_.apiKey});
    engine.FReadTimeout = ReadTimeoutMs(parameters_.readTimeoutSeconds);
    errorShown_ = false; // only an error of the run itself ends it early
    clock_.start();
    try {
        engine.Start();
    } catch (const std::exception& e) {
        errorShown_ = true;
        fail(QString::fromUtf8(e.what()));
    } catch (...) {
        errorShown_ = true;
        fail(QStringLiteral("An unexpected error occurred."));
    }

    Status status = Completed;
    if (console_.linesLost > 0)
        status = FileFailed;
    else if (stopped_ || errorShown_)
        status = Stopped;
    else if (console_.results > 0 && console_.failedRequests == console_.results)
        status = ServiceFailed;
    report(summary(status));
    return status;
}

// The first Ctrl+C or SIGTERM: the Stop button.
void Verifier::stop() {
    if (!console_.engine().FMainIsRunning)
        abort(); // before the run has begun or after it has ended there is nothing to wait for
    stopped_ = true;
    say(QStringLiteral("stopping: the requests under way finish and are recorded (Ctrl+C again ends at once)"));
    console_.engine().Stop();
}

// A second one: record the results already handed over, then end without waiting for the rest.
// Each result line is appended whole during its hand-off, so no file is left half-written.
void Verifier::abort() {
    console_.recordWaitingResults();
    report(summary(Stopped));
    if (log_.isOpen())
        log_.flush();
    std::_Exit(Stopped);
}

RunSummary Verifier::summary(Status status) const {
    RunSummary s;
    switch (status) {
    case Completed:
        s.outcome = QStringLiteral("completed");
        break;
    case Stopped:
        s.outcome = QStringLiteral("stopped");
        break;
    case ServiceFailed:
        s.outcome = QStringLiteral("service failed");
        break;
    default:
        s.outcome = QStringLiteral("write failed");
        break;
    }
    s.exitStatus = status;
    s.addresses = addresses_;
    s.valid = console_.valid;
    s.invalid = console_.invalid;
    s.unknown = console_.unknown;
    s.failedRequests = console_.failedRequests;
    s.passes = console_.passes;
    s.elapsedMs = clock_.isValid() ? clock_.elapsed() : 0;
    s.outDir = options_.outDir;
    return s;
}

void Verifier::report(const RunSummary& summary) {
    if (progress_)
        progress_->clear();
    if (summary.exitStatus == FileFailed)
        fail(QStringLiteral("%1 result lines could not be written; see the log").arg(console_.linesLost));
    else if (summary.exitStatus == ServiceFailed)
        fail(QStringLiteral("no address could be verified: every request failed; see the log"));
    say(summary.line());
    if (options_.json) {
        std::fputs(summary.json().constData(), stdout);
        std::fflush(stdout);
    }
}

void Verifier::statusLine(const QString& line) {
    // Worker lines may hold several lines of their own, ended the window's way.
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (log_.isOpen()) {
        log_.write(text.toUtf8() + '\n');
        log_.flush();
    } else if (!options_.quiet) {
        printTo(stderr, text);
    }
}

void Verifier::say(const QString& text) {
    if (!options_.quiet)
        fail(text);
}

void Verifier::fail(const QString& text) {
    if (progress_)
        progress_->clear();
    printTo(stderr, QStringLiteral("ravelmont-verify: ") + text);
}
