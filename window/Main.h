#pragma once

#include "MainThreadPost.h"
#include "ProgramPlace.h"
#include "QuotaRequest.h"
#include "RunEngine.h"
#include "RunProgressLine.h"
#include "UnknownPage.h"
#include "WindowOps.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The main window's logic: its handlers, and the window's side of a run, which the run engine
// owns. It reaches the widgets only through WindowOps, and only on the main thread.
class TForm1 : public RunHost, public RunObserver {
public:
    // programPath: the executable's full path; where it lies decides where the settings and the
    // result files live (ProgramPlace).
    TForm1(WindowOps& ops, QString programPath);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Runs a handler; an error that escapes it is shown in an error box and the program goes on.
    void Dispatch(const std::function<void()>& handler);
    void ReportError(const QString& message);

    // Window life cycle.
    void FormCreate();
    bool FormCloseQuery(); // true: the window may close now
    void FormDestroy();
    void FormPaint();

    // Address list.
    void btnImportClick();
    void btnClearClick();
    void WMDropFiles(const QStringList& paths);

    // Settings.
    void LoadSettings();
    void SaveSettings();
    void btnActivateAPIKeyClick();
    void SpinEdit1Change();
    void SpinEdit2Change();
    void SpinEdit3Change();
    void seRequestRetriesChange();
    // The result folder, shown on the Parameters page.
    void btnChooseResultFolderClick();
    void btnOpenResultFolderClick();

    // Status log, progress, chart, elapsed time.
    void AddStatus(const QString& text) { engine_.AddStatus(text); }
    void RefreshChart() { engine_.RefreshChart(); }
    void Timer1Timer();

    // The run's buttons.
    void btnStartClick();
    void btnStopClick();
    void btnRescheduleClick();

    // Account tools.
    void btnCheckQuotaClick();
    void Image1Click();
    void Image2Click();
    void Image3Click();

    RunEngine& run() { return engine_; }
    const RunEngine& run() const { return engine_; }
    // The request client's settings of every run; tests change them.
    ClientOptions clientOptions;
    // A pass starts at most one line per slot; tests shorten it.
    std::chrono::milliseconds lineSlot{10};
    // The quota request's read time-out; tests shorten it.
    int quotaReadTimeoutMs = QuotaReadTimeoutMs;
    // A run is under way, or a box of Start's is up (the question before it, the boxes after it).
    bool runUnderWay() const { return startBoxOpen_ || engine_.Snapshot().running(); }
    // The settings of a run, as the controls hold them: what Start takes.
    RunSettings runSettings() const;
    // Where the result files go: the folder the user chose, or the program's default.
    const QString& ResultFolder() const { return engine_.ResultFolder(); }
    bool Installed() const { return place_.installed; }
    const QString& SettingsPath() const { return settingsPath_; }
    // Title of message boxes: the executable's name up to its first dot, then lower case.
    const QString& ProgramTitle() const { return programTitle_; }

    // The window as the run's host.
    QStringList passLines() const override;
    QList<NextPassLine> nextPassLines(const QList<int>& unknownLines) override;

    // The window as the run's observer: pages, labels, chart, progress and log.
    void runStarting(int lineCount) override;
    void runStarted() override;
    void passStarted(int pass, int budgetLeft) override;
    void resultRecorded(const RecordedResult& result) override;
    void countsChanged(int valid, int invalid, int unknown) override;
    void progressChanged(int percent) override;
    void statusLine(const QString& line, StatusSource) override;
    void rescheduled(const QStringList& lines) override;
    void stopping(bool waitNoteShown) override;
    void lineLost(const QString&, const QString&) override {} // the status log already says why
    void runFinished(const RunEnd& end) override;

    bool FTextIsInTheMemo = false;

private:
    bool keepStoredKey() const;
    QString unreadableKeyText() const; // "The saved API key could not be read ..." with its reason
    // What Start runs with; a list whose last run did not complete asks first whether to continue
    // that run. Nothing: the user cancelled.
    std::optional<RunSettings> startSettings();
    void keyWritten(const QStringList& notes);
    void showResultFolder(const QString& folder);
    // Makes the result folder when it is missing (the default one, on a first run); throws with
    // the reason, and the consequence for what the user asked (", so nothing was verified"), when
    // it cannot be made.
    void makeResultFolder(const QString& consequence) const;
    void quotaAnswered(const QuotaAnswer& answer);
    void quotaButtonBack();
    // The closing boxes of a run, from the event loop once the engine's transition is over.
    void showEndBoxes(const RunEnd& end);
    // The saved API key could not be turned back at start and no key has been saved since.
    bool savedKeyUnreadable_ = false;
    QString savedKeyProblem_; // why it could not be turned back

    // A box of Start's is up: the question before a run, or the boxes after it.
    bool startBoxOpen_ = false;
    // The pass's unknown lines as the Unknown page got them.
    QList<ShownUnknownLine> unknownShown_;
    // A close accepted while a run was under way; carried out once its boxes are closed.
    bool closePending_ = false;
    // The line under the bar, and the list's line count as the run started.
    RunProgressLine progressLine_;
    int runLineCount_ = 0;
    // Milliseconds of a clock that only goes forward.
    static qint64 steadyNowMs();

    WindowOps& ops_;
    ProgramPlace place_;
    QString settingsPath_;
    QString programTitle_;
    // Receives the quota answer and the calls that must run after the event at hand.
    MainThreadInbox inbox_;
    RunEngine engine_;
};
