/*
 * Stands in for the toolkit and the user, so a form can be driven without a screen. Control state
 * lives in the MemoryWindow base, while message boxes and questions are recorded and questions and
 * dialogs answered from lists the test fills. Handlers reach the form through its Dispatch, and
 * without an attached form drops and repaints do nothing. The two event-loop methods end each turn
 * with runScript, which is where scripted user actions happen.
 */
#include "FakeWindow.h"

#include "Main.h"
#include "SpinBoxCorrection.h"

#include <QCoreApplication>

FakeWindow::FakeWindow() {
    // The design-time state of the window.
    for (Ctl c : {Ctl::btnStart, Ctl::btnImport, Ctl::btnClear, Ctl::btnCheckQuota, Ctl::btnActivateAPIKey,
                  Ctl::btnReschedule, Ctl::btnChooseResultFolder, Ctl::btnOpenResultFolder})
        setEnabled(c, true);
    // MemoryWindow reports a control it has no entry for as enabled and visible, so the states
    // that start off must be stored here.
    setEnabled(Ctl::btnStop, false);
    setEnabled(Ctl::Timer1, false);
    setVisible(Ctl::Label12, false);
    setVisible(Ctl::btnReschedule, false);
    // No form is attached yet, so these run no change handler.
    setText(Ctl::btnCheckQuota, QStringLiteral("Check quota"));
    setText(Ctl::NumEmailsLabel, QStringLiteral("NumEmailsLabel"));
    setText(Ctl::NumRetrLeftLabel, QStringLiteral("NumRetrLeftLabel"));
    setText(Ctl::ElapsedTimeLabel, QStringLiteral("ElapsedTimeLabel"));
    selectPage(4);
}

FakeWindow::~FakeWindow() = default;

// Stores the text unclamped, so a test can leave a box out of range or empty until leaveSpin. The
// change handler runs even if the text is the same.
void FakeWindow::typeSpinText(Ctl spin, const QString& text) {
    MemoryWindow::setText(spin, text);
}

void FakeWindow::leaveSpin(Ctl spin) {
    const SpinRange range = spinRange(spin);
    // Without a corrected value the text stays as typed and no second change handler runs.
    if (const std::optional<int> corrected = SpinBoxCorrection(text(spin), range.minimum, range.maximum))
        typeSpinText(spin, QString::number(*corrected));
}

void FakeWindow::showMessage(const QString& text) {
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

void FakeWindow::showError(const QString& text) {
    errors.append(text);
}

int FakeWindow::askQuestion(const QString& text, const QStringList& buttons) {
    questions.append(text);
    if (onQuestion)
        onQuestion(text);
    // With three buttons, answer 1 gives 1, while -1 or 3 gives 2, the last one. An empty button
    // list gives -1.
    return questionAnswer >= 0 && questionAnswer < buttons.size() ? questionAnswer : int(buttons.size()) - 1;
}

std::optional<QString> FakeWindow::chooseFileToOpen() {
    const QString answer = fileDialogAnswers.isEmpty() ? QString() : fileDialogAnswers.takeFirst();
    // Only a null string cancels; an empty one that is not null is returned as a choice.
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

std::optional<QString> FakeWindow::chooseFolder(const QString& start) {
    folderDialogStarts.append(start);
    const QString answer = folderDialogAnswers.isEmpty() ? QString() : folderDialogAnswers.takeFirst();
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

void FakeWindow::runEventsUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Sleeps until an event arrives, so done() has to become true through an event or the
        // script. If it holds at the start, no event is processed.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        runScript();
    }
}

void FakeWindow::runWaitingEvents() {
    QCoreApplication::processEvents();
    runScript();
}

void FakeWindow::runScript() {
    // A scripted action runs to its end; one that runs the events does not start itself again.
    if (afterTurn && !inAfterTurn_) {
        inAfterTurn_ = true;
        afterTurn();
        inAfterTurn_ = false;
    }
}

void FakeWindow::dropFiles(const QStringList& paths) {
    if (!dropsAccepted_ || !form())
        return;
    TForm1* f = form();
    f->Dispatch([f, paths] { f->WMDropFiles(paths); });
}

bool FakeWindow::repaint() {
    // Compares counts instead of resetting the counter, so only a hint drawn before Dispatch
    // returns counts.
    const int before = dropHintsDrawn_;
    if (TForm1* f = form())
        f->Dispatch([f] { f->FormPaint(); });
    return dropHintsDrawn_ != before;
}
