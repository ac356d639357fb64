/*
 * Takes one verification from the Start click to the closing message: it locks the result folder,
 * resets files and counters, then calls LaunchTasks pass by pass while retries are left. After
 * each pass the lines collected in memoUnknown become the address list of the next. The loops run
 * on the main thread and let input and worker results in by calling ops_.pump(). A Stop click
 * during such a pump reaches them through FTerminateThreads and FUnknownRetries.
 */
#include "FileLock.h"
#include "FlagScope.h"
#include "Main.h"
#include "UsefulTools.h"
#include "WaitCursor.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

namespace {

// The files that a run deletes and begins anew, each with the header line if the list has one.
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

void TForm1::btnStartClick() {
    {
        // The flag covers the Dispatch call and is down again before closePending_ is tested
        // below.
        FlagScope active(runDriverActive_);
        closePending_ = false;
        // An error inside the run is shown here, while the run still counts as active, so that a
        // close held during the run is carried out after the error box as well.
        Dispatch([this] { runPasses(); });
    }
    if (closePending_) {
        closePending_ = false;
        ops_.closeWindow();
    }
}

// FUnknownRetries is the number of passes still allowed, and LaunchTasks takes one off at its
// start. With 3 in the box the passes leave 2, 1 and 0, so the third is the last even if unknown
// addresses remain. With 0 no pass runs, but the files and counters are still reset.
void TForm1::runPasses() {
    QString resultHeader;
    FUnknownRetries = ops_.spinValue(Ctl::SpinEdit1);
    QDir::setCurrent(programDir_);
    ops_.setText(Ctl::NumEmailsLabel, QString::number(ops_.lineCount(Ctl::memoAddrList)));
    ops_.pump();
    FMainIsRunning = true;
    FTerminateThreads = false;
    if (ops_.lineCount(Ctl::memoAddrList) == 0)
        return;
    // The lock object lives until this function returns, so it also spans the wait for workers and
    // the closing boxes.
    FileLock folderLock(ResultFilePath(runLockFile));
    switch (folderLock.tryLock()) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::HeldElsewhere:
        // Reset by hand: no control has been changed yet, so there is nothing else to restore.
        FMainIsRunning = false;
        ops_.showMessage(QStringLiteral("Another copy of the program is running a verification in this folder."));
        return;
    case FileLock::Result::Failed:
        // A folder that cannot hold the lock cannot hold result files either; the run goes on and
        // reports its lines as they fail.
        TLog::LogMsg(QStringLiteral("Could not lock the result folder ") + programDir_ + QStringLiteral(": ") +
                     folderLock.error());
        break;
    }

    // The pumps below let clicks through, so the buttons that would start a second run or change
    // the list are disabled first.
    ops_.setEnabled(Ctl::btnStart, false);
    ops_.setEnabled(Ctl::btnImport, false);
    ops_.setEnabled(Ctl::btnClear, false);
    ops_.setEnabled(Ctl::btnStop, true);
    FDateTimeStart = QDateTime::currentDateTime();
    ops_.setEnabled(Ctl::Timer1, true);

    // Shared by the normal end and the error path, so both leave the same idle controls.
    const auto finish = [this] {
        FMainIsRunning = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ops_.pump();
        ops_.setEnabled(Ctl::btnStart, true);
        ops_.setEnabled(Ctl::btnImport, true);
        ops_.setEnabled(Ctl::btnClear, true);
        ops_.setEnabled(Ctl::btnStop, false);
        ops_.setEnabled(Ctl::Timer1, false);
    };
    // A worker waits until the main thread has recorded its result, so this loop must pump;
    // sleeping alone would leave both sides waiting.
    const auto waitForWorkers = [this] {
        while (FThreadCounter > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ops_.pump();
        }
    };

    try {
        ops_.clearLines(Ctl::memoValid);
        ops_.clearLines(Ctl::memoInvalid);
        ops_.clearLines(Ctl::memoUnknown);
        FLostResultLines = 0;
        for (const QString& file : allResultFiles)
            QFile::remove(ResultFilePath(file));
        resultHeader = ResultHeader(ops_.line(Ctl::memoAddrList, 0));
        if (!resultHeader.isEmpty())
            for (const QString& file : allResultFiles)
                AppendResultLine(file, TrimControl(resultHeader) + QStringLiteral("\r\n"));
        FNValid = 0;
        FNInvalid = 0;
        FNUnknown = 0;
        FNTotal = ops_.lineCount(Ctl::memoAddrList) - 1;
        ops_.setProgressMax(100);
        ops_.setProgressPosition(0);
        RefreshChart();
        AddStatus(QStringLiteral("**** Here we GO!!! ****"));

        while (FUnknownRetries > 0) {
            // Unknown addresses are checked again, so their count and file restart with each pass,
            // while the other two counts carry on. After 90 valid, 4 invalid and 6 unknown, the
            // next pass starts from 90, 4 and 0.
            FNUnknown = 0;
            QFile::remove(ResultFilePath(UnknownResultsFile));
            if (!resultHeader.isEmpty())
                AppendResultLine(UnknownResultsFile, TrimControl(resultHeader) + QStringLiteral("\r\n"));
            // AddStatus and btnRescheduleClick both pump, so a stop may have arrived since the
            // last test.
            if (!FTerminateThreads)
                LaunchTasks();
            if (ops_.lineCount(Ctl::memoUnknown) == 0 || FTerminateThreads || FUnknownRetries <= 0)
                break;
            // Must come before the status line, which reads the number of rescheduled addresses
            // from memoAddrList.
            btnRescheduleClick();
            AddStatus(QStringLiteral("**** Rescheduling ") + QString::number(ops_.lineCount(Ctl::memoAddrList)) +
                      QStringLiteral(" unknown addresses. Retries =") + QString::number(FUnknownRetries) +
                      QStringLiteral(" ****"));
        }
        ops_.setProgressPosition(0);
        // After a stop LaunchTasks returns while workers are still running; their results are
        // collected here.
        waitForWorkers();
    } catch (...) {
        // Never leave the window in the running state: record the workers already started,
        // restore the idle controls, and let the dispatcher show the error once.
        waitForWorkers();
        finish();
        throw;
    }
    // Comes before the boxes, so Timer1 no longer advances the elapsed time while they are open.
    finish();
    ops_.showMessage(QStringLiteral("Verification completed!"));
    if (FLostResultLines > 0)
        ops_.showError(lostLinesMessage(FLostResultLines));
}

// During a run this is called from inside one of its pumps, so the pass resumes after it returns.
// Workers already started are waited for, and the zero retry count rules out another pass.
void TForm1::btnStopClick() {
    FUnknownRetries = 0;
    ops_.setVisible(Ctl::Label12, true);
    ops_.setEnabled(Ctl::btnStop, false);
    AddStatus(QStringLiteral("**** Stop button pressed ****"));
    AddStatus(QStringLiteral("**** Waiting for all running tasks ****"));
    FTerminateThreads = true;
    ops_.setVisible(Ctl::Label12, false);
}

void TForm1::btnRescheduleClick() {
    // Without this test an empty unknown box would wipe the address list.
    if (ops_.lineCount(Ctl::memoUnknown) == 0)
        return;
    WaitCursor waitCursor(ops_);
    ops_.clearLines(Ctl::memoAddrList);
    // The lines must be copied before memoUnknown is cleared, as that box is their source here.
    ops_.appendLines(Ctl::memoAddrList, ops_.copyLines(Ctl::memoUnknown));
    ops_.clearLines(Ctl::memoUnknown);
    ops_.pump();
    ops_.selectPage(0);
}
