#pragma once

#include "Parameters.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The named controls that the window's logic reaches.
enum class Ctl {
    btnStart,
    btnStop,
    btnImport,
    btnClear,
    btnCheckQuota,
    btnActivateAPIKey,
    btnReschedule,
    memoAddrList,
    memoStatus,
    memoValid,
    memoInvalid,
    memoUnknown,
    NumEmailsLabel,
    NumRetrLeftLabel,
    ElapsedTimeLabel,
    ProgressLine,
    Label12,
    edAPIKey,
    edAPIUrl,
    SpinEdit1,
    SpinEdit2,
    SpinEdit3,
    seRequestRetries,
    cbAskEachAddressOnce,
    edResultFolder,
    btnChooseResultFolder,
    btnOpenResultFolder,
    Timer1,
};

// Range of a parameter spin box; minimum = maximum = 0 means no range.
using SpinRange = ParameterRange;
SpinRange spinRange(Ctl spin);

// Every operation through which the window's logic uses the toolkit, each on the main thread.
class WindowOps {
public:
    WindowOps() = default;
    virtual ~WindowOps() = default;
    WindowOps(const WindowOps&) = delete;
    WindowOps& operator=(const WindowOps&) = delete;

    // Multi-line text boxes.
    virtual int lineCount(Ctl memo) const = 0;
    virtual QString line(Ctl memo, int index) const = 0;
    virtual void addLine(Ctl memo, const QString& text) = 0;
    virtual void clearLines(Ctl memo) = 0;
    virtual void setLines(Ctl memo, QStringList lines) = 0;
    virtual void appendLines(Ctl memo, const QStringList& lines) = 0;
    virtual QStringList copyLines(Ctl memo) const = 0;
    // The lines a box shows for a line added to it: one, unless the box breaks it up.
    virtual QStringList shownLines(Ctl memo, const QString& line) const = 0;

    // Labels, edit boxes, button captions.
    virtual void setText(Ctl control, const QString& text) = 0;
    virtual QString text(Ctl control) const = 0;
    virtual void setVisible(Ctl control, bool visible) = 0;
    virtual bool isVisible(Ctl control) const = 0;
    // Buttons and Timer1.
    virtual void setEnabled(Ctl control, bool enabled) = 0;
    virtual bool isEnabled(Ctl control) const = 0;

    // Spin boxes: setting a different value fires the box's change handler.
    virtual int spinValue(Ctl spin) const = 0;
    virtual void setSpinValue(Ctl spin, int value) = 0;

    // Check boxes.
    virtual bool isChecked(Ctl box) const = 0;
    virtual void setChecked(Ctl box, bool checked) = 0;

    virtual void selectPage(int index) = 0;
    virtual int currentPage() const = 0;
    virtual void setProgressMax(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() const = 0;
    // Rebuilds the pie from the three counts (one redraw).
    virtual void showChart(double valid, double invalid, double unknown) = 0;

    // Modal boxes with one OK button, titled with the program's title.
    virtual void showMessage(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
    // Modal question box, titled likewise, with one button per caption; gives the index of the
    // button pressed. The last button is the cancel: Escape and closing the box press it.
    virtual int askQuestion(const QString& text, const QStringList& buttons) = 0;
    // Open-file dialog without filter, title or start folder; nothing when cancelled.
    virtual std::optional<QString> chooseFileToOpen() = 0;
    // Folder dialog opening in the folder given; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& start) = 0;
    virtual void setWaitCursor(bool wait) = 0;
    // Makes the address list a target for dropped files.
    virtual void acceptFileDrops() = 0;
    // Draws the drop hint over the address list (called while the window repaints).
    virtual void drawDropHint() = 0;
    // Tells assistive technology news of the list or the run ("2,000 lines loaded"), through a
    // status text that a reader follows.
    virtual void announce(const QString& news) = 0;
    // Hands a web address to the system's browser.
    virtual void openUrl(const QString& url) = 0;
    // Closes the window (a close that was accepted while a run was still on its way out).
    virtual void closeWindow() = 0;
};
