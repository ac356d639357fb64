#pragma once

#include "RequestClient.h"
#include "WindowOps.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class IniFile;

// The main window's logic: every working field of a run and every handler. It reaches the
// widgets only through WindowOps, and only on the main thread.
class TForm1 {
public:
    // programPath: the executable's full path; the settings and result files live beside it.
    TForm1(WindowOps& ops, QString programPath);
    ~TForm1();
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

    // Status log, progress, chart, elapsed time.
    void AddStatus(const QString& text);
    void RefreshChart();
    void Timer1Timer();

    // Run driver and launcher.
    void btnStartClick();
    void btnStopClick();
    void btnRescheduleClick();
    void LaunchTasks();

    // Account tools.
    void btnCheckQuotaClick();
    void Image1Click();
    void Image2Click();
    void Image3Click();

    WindowOps& Ops() const { return ops_; }
    const QString& ProgramDir() const { return programDir_; }
    const QString& SettingsPath() const { return settingsPath_; }
    // Title of message boxes: the executable's name up to its first dot, then lower case.
    const QString& ProgramTitle() const { return programTitle_; }
    QString ResultFilePath(const QString& fileName) const;
    // The regional decimal separator, read once with the window rather than asked of the system
    // for every result's status line.
    QChar DecimalSeparator() const { return decimalSeparator_; }
    // Appends a line to a result file; a line that cannot be written is logged and counted as lost.
    void AppendResultLine(const QString& fileName, const QString& line);

    // Working fields, in their declared order. Main thread only.
    int FNValid = 0;
    int FNInvalid = 0;
    int FNUnknown = 0;
    int FUnknownRetries = 0;
    int FMaxThreads = 0;
    int FReadTimeout = 0;
    int FNTotal = 0;
    QString FApiKey;
    QString FAPIUrl;
    bool FTerminateThreads = false;
    int FThreadCounter = 0;
    QDateTime FDateTimeStart;
    bool FMainIsRunning = false;
    bool FTextIsInTheMemo = false;
    int FRequestRetries = 0;
    bool FWorking = false;
    // Settings of the request client, handed to every worker and to the quota check; tests change them.
    ClientOptions clientOptions;
    int FLostResultLines = 0; // result lines of the current run that could not be written

private:
    // Writes the API key from its box unless the saved key could not be read and none was typed.
    void saveApiKey(IniFile& ini);
    // The saved API key could not be turned back at start and no key has been saved since.
    bool savedKeyUnreadable_ = false;

    // Steps of a Start click; btnStartClick wraps them to carry out a close requested meanwhile.
    void runPasses();

    // The run driver is on the stack (Start pressed, completion message not yet closed).
    bool runDriverActive_ = false;
    // A close accepted while the run driver was still active; carried out when it returns.
    bool closePending_ = false;

    WindowOps& ops_;
    QString programDir_;
    QString settingsPath_;
    QString programTitle_;
    QChar decimalSeparator_;
};

// The one window, reachable program-wide (the workers' hand-offs reach it through this).
extern TForm1* Form1;

// A log line from any thread, handed to the status log on the main thread.
class TLog {
public:
    static void LogMsg(const QString& message);
};
