#include "Verifier.h"

#include "Main.h"
#include "QuotaCheck.h"
#include "StopSignals.h"
#include "UsefulTools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The window program's name: TForm1 keeps its settings and result files beside a program path,
// and takes its title from it.
const QString WindowProgramName = QStringLiteral("Tessaline");

void printTo(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

Verifier::Verifier(CommandLine options)
    : options_(std::move(options)),
      progress_(!options_.quiet && ::isatty(STDERR_FILENO) ? std::make_unique<ProgressLine>(stderr) : nullptr),
      window_({[this](const QString& line) { statusLine(line); }, [this](const QString& text) { say(text); },
               [this](const QString& text) {
                   errorShown_ = true;
                   fail(text);
               }},
              progress_.get()) {}

Verifier::~Verifier() {
    window_.attach(nullptr);
}

Verifier::Status Verifier::run() {
    if (!openLog() || !loadSettings())
        return FileFailed;
    // The results go to the out folder: the window's logic keeps them beside its program path.
    // Its settings file there is never read or written (LoadSettings and SaveSettings are not called).
    form_ = std::make_unique<TForm1>(window_, QDir(options_.outDir).filePath(WindowProgramName));
    window_.attach(form_.get());
    // From here on Ctrl+C is heard at every pump: in the quota request as well as in the run.
    const StopSignals stopSignals([this] { stop(); }, [this] { abort(); });
    applyCommandLine();
    if (!takeApiKey())
        return FileFailed;
    if (options_.quota)
        return window_.text(Ctl::edAPIUrl).isEmpty() ? noUrl() : showQuota();

    const std::optional<QStringList> lines = readLists();
    if (!lines)
        return FileFailed;
    if (lines->isEmpty()) {
        say(QStringLiteral("the address list is empty: nothing to verify"));
        if (options_.json)
            std::fputs(summary(Completed).json().constData(), stdout);
        return Completed;
    }
    if (window_.text(Ctl::edAPIUrl).isEmpty())
        return noUrl();
    if (!resultFolderWritable())
        return FileFailed;
    if (options_.checkKey && !RequestQuota(window_.text(Ctl::edAPIUrl), window_.text(Ctl::edAPIKey), window_)) {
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

// The window's own LoadSettings fills the boxes. It reads the settings file beside its program
// path, so a private folder gets a link with that file's name pointing to the file given; without
// a file, the folder holds none and the boxes get the window's defaults.
bool Verifier::loadSettings() {
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        fail(QStringLiteral("cannot make a temporary folder: %1").arg(folder.errorString()));
        return false;
    }
    const QString& file = options_.settingsFile;
    if (!file.isEmpty()) {
        QFile settings(file);
        if (QFileInfo(file).isDir() || !settings.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("cannot read the settings file %1: %2")
                     .arg(file, QFileInfo(file).isDir() ? QStringLiteral("it is a folder") : settings.errorString()));
            return false;
        }
        if (!QFile::link(file, folder.filePath(WindowProgramName + QStringLiteral(".ini")))) {
            fail(QStringLiteral("cannot link the settings file %1 into %2").arg(file, folder.path()));
            return false;
        }
    }
    TForm1 reader(window_, folder.filePath(WindowProgramName));
    window_.attach(&reader);
    reader.Dispatch([&reader] { reader.LoadSettings(); });
    window_.attach(nullptr);
    return true;
}

// Options given on the command line win over the settings.
void Verifier::applyCommandLine() {
    if (options_.url)
        window_.setText(Ctl::edAPIUrl, *options_.url);
    if (options_.passes)
        window_.setSpinValue(Ctl::SpinEdit1, *options_.passes);
    if (options_.threads)
        window_.setSpinValue(Ctl::SpinEdit2, *options_.threads);
    if (options_.readTimeoutSeconds)
        window_.setSpinValue(Ctl::SpinEdit3, *options_.readTimeoutSeconds);
    if (options_.attempts)
        window_.setSpinValue(Ctl::seRequestRetries, *options_.attempts);
    // The working fields follow the boxes, also where a box kept the value the settings gave it.
    form_->SpinEdit1Change();
    form_->SpinEdit2Change();
    form_->SpinEdit3Change();
    form_->seRequestRetriesChange();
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
        window_.setText(Ctl::edAPIKey, key);
    } else if (const QString key = qEnvironmentVariable("RAVELMONT_API_KEY"); !key.isEmpty()) {
        window_.setText(Ctl::edAPIKey, key);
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
    const std::optional<int> quota = RequestQuota(window_.text(Ctl::edAPIUrl), window_.text(Ctl::edAPIKey), window_);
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
    window_.setLines(Ctl::memoAddrList, lines);
    errorShown_ = false; // only an error of the run itself ends it early
    clock_.start();
    form_->Dispatch([this] { form_->btnStartClick(); });

    Status status = Completed;
    if (form_->FLostResultLines > 0)
        status = FileFailed;
    else if (stopped_ || errorShown_)
        status = Stopped;
    else if (tally_.results > 0 && tally_.failedRequests == tally_.results)
        status = ServiceFailed;
    report(summary(status));
    return status;
}

// The first Ctrl+C or SIGTERM: the Stop button.
void Verifier::stop() {
    if (!form_->FMainIsRunning)
        abort(); // before the run has begun or after it has ended there is nothing to wait for
    stopped_ = true;
    say(QStringLiteral("stopping: the requests under way finish and are recorded (Ctrl+C again ends at once)"));
    form_->Dispatch([this] { form_->btnStopClick(); });
}

// A second one: record the results already handed over, then end without waiting for the rest.
// Each result line is appended whole during its hand-off, so no file is left half-written.
void Verifier::abort() {
    window_.recordWaitingResults();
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
    if (form_) {
        s.valid = form_->FNValid;
        s.invalid = form_->FNInvalid;
        s.unknown = form_->FNUnknown;
    }
    s.failedRequests = tally_.failedRequests;
    s.passes = window_.passes();
    s.elapsedMs = clock_.isValid() ? clock_.elapsed() : 0;
    s.outDir = options_.outDir;
    return s;
}

void Verifier::report(const RunSummary& summary) {
    if (progress_)
        progress_->clear();
    if (summary.exitStatus == FileFailed)
        fail(QStringLiteral("%1 result lines could not be written; see the log").arg(form_->FLostResultLines));
    else if (summary.exitStatus == ServiceFailed)
        fail(QStringLiteral("no address could be verified: every request failed; see the log"));
    say(summary.line());
    if (options_.json) {
        std::fputs(summary.json().constData(), stdout);
        std::fflush(stdout);
    }
}

void Verifier::statusLine(const QString& line) {
    tally_.statusLine(line);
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
