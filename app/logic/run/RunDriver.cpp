#include "FileLock.h"
#include "RunEngine.h"
#include "UsefulTools.h"

#include <QDir>
#include <QFile>
#include <thread>

namespace {

const QString allResultFiles[] = {ValidResultsFile, InvalidResultsFile, UnknownResultsFile, AllResultsFile};

// Beside the result files; a run holds it so that no other copy of the program deletes or mixes
// its files meanwhile.
const QString runLockFile = QStringLiteral(".Tessaline.lock");

QString lostLinesMessage(int lost) {
    if (lost == 1)
        return QStringLiteral("1 result line could not be written and is lost. The status log tells why.");
    return QStringLiteral("%1 result lines could not be written and are lost. The status log tells why.").arg(lost);
}

} // namespace

void RunEngine::Start() {
    FUnknownRetries = host_.runSettings().unknownRetries;
    QDir::setCurrent(resultFolder_);
    const QStringList lines = host_.passLines();
    observer_.runStarting(int(lines.size()));
    host_.pump();
    FMainIsRunning = true;
    FTerminateThreads = false;
    if (lines.isEmpty())
        return;
    FileLock folderLock(ResultFilePath(runLockFile));
    switch (folderLock.tryLock()) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::HeldElsewhere:
        FMainIsRunning = false;
        observer_.runFinished(RunOutcome::Refused);
        host_.showMessage(QStringLiteral("Another copy of the program is running a verification in this folder."));
        return;
    case FileLock::Result::Failed:
        // Without the lock another run could delete or mix these files: nothing is touched.
        FMainIsRunning = false;
        observer_.runFinished(RunOutcome::Error);
        host_.showError(QStringLiteral("The result folder cannot be locked, so nothing was verified and no result "
                                       "file was changed. The lock file %1 cannot be used: %2.")
                            .arg(ResultFilePath(runLockFile), folderLock.error()));
        return;
    }

    FDateTimeStart = QDateTime::currentDateTime();
    passNumber_ = 0;
    neverAskedLines_ = 0;
    unknownLines_.clear();
    unknownResultLines_.clear();
    carriedResultLines_.clear();
    firstUnaskedLine_ = 0;
    observer_.runStarted();
    files_.reserveDescriptors();
    try {
        FLostResultLines = 0;
        const QString resultHeader = ResultHeader(lines.first());
        for (const QString& file : allResultFiles)
            startFile(file, resultHeader);
        FNValid = 0;
        FNInvalid = 0;
        FNUnknown = 0;
        FNTotal = int(lines.size()) - 1;
        RefreshChart();
        AddStatus(QStringLiteral("**** Here we GO!!! ****"));
        runPasses(resultHeader);
        observer_.progressChanged(0);
        waitForWorkers();
        if (FTerminateThreads) {
            writeWaitingUnknownLines();
            reportNeverAsked();
        }
    } catch (...) {
        // Never leave the run half-open: record the workers already started, keep every result,
        // report the end, and let the caller show the error once.
        waitForWorkers();
        writeWaitingUnknownLines();
        reportNeverAsked();
        finish(RunOutcome::Error);
        throw;
    }
    finish(FTerminateThreads ? RunOutcome::Stopped : RunOutcome::Completed);
    host_.showMessage(QStringLiteral("Verification completed!"));
    if (FLostResultLines > 0)
        host_.showError(lostLinesMessage(FLostResultLines));
}

void RunEngine::runPasses(const QString& resultHeader) {
    while (FUnknownRetries > 0) {
        FNUnknown = 0;
        startFile(UnknownResultsFile, resultHeader);
        if (!FTerminateThreads)
            LaunchTasks();
        if (unknownLines_.isEmpty() || FTerminateThreads || FUnknownRetries <= 0)
            break;
        Reschedule();
        AddStatus(QStringLiteral("**** Rescheduling ") + QString::number(host_.passLines().size()) +
                  QStringLiteral(" unknown addresses. Retries =") + QString::number(FUnknownRetries) +
                  QStringLiteral(" ****"));
    }
}

// A result file as a run or a pass begins: deleted and given the header, or kept as it is.
void RunEngine::startFile(const QString& fileName, const QString& resultHeader) {
    files_.start(fileName, keepResultFiles);
    if (!keepResultFiles || files_.isEmpty(fileName))
        writeHeader(fileName, resultHeader);
}

void RunEngine::writeWaitingUnknownLines() {
    for (qsizetype i = firstUnaskedLine_; i < carriedResultLines_.size(); ++i) {
        // Kept files already hold these lines in unknownResults.csv, from the pass that asked them.
        if (!keepResultFiles)
            AppendResultLine(UnknownResultsFile, carriedResultLines_.at(i));
        AppendResultLine(AllResultsFile, carriedResultLines_.at(i));
    }
    carriedResultLines_.clear();
}

void RunEngine::reportNeverAsked() {
    if (neverAskedLines_ == 1)
        AddStatus(QStringLiteral("1 line of the list was never asked"));
    else if (neverAskedLines_ > 1)
        AddStatus(QStringLiteral("%1 lines of the list were never asked").arg(neverAskedLines_));
}

void RunEngine::writeHeader(const QString& fileName, const QString& resultHeader) {
    if (!resultHeader.isEmpty())
        AppendResultLine(fileName, TrimControl(resultHeader) + QStringLiteral("\r\n"));
}

void RunEngine::waitForWorkers() {
    while (FThreadCounter > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        host_.pump();
    }
}

void RunEngine::finish(RunOutcome outcome) {
    files_.closeAll();
    FMainIsRunning = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host_.pump();
    observer_.runFinished(outcome);
}

void RunEngine::Stop() {
    FUnknownRetries = 0;
    observer_.stopping(true);
    AddStatus(QStringLiteral("**** Stop button pressed ****"));
    AddStatus(QStringLiteral("**** Waiting for all running tasks ****"));
    FTerminateThreads = true;
    observer_.stopping(false);
}

void RunEngine::Reschedule() {
    if (unknownLines_.isEmpty())
        return;
    // The lines go on exactly as they were recorded, never read back from a page that shows them.
    carriedResultLines_ = std::exchange(unknownResultLines_, {});
    firstUnaskedLine_ = 0;
    observer_.rescheduled(std::exchange(unknownLines_, {}));
}
