#pragma once

#include "MemoryWindow.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

// An in-memory window for tests: keeps lines, texts and states, records message boxes instead of
// showing them, answers the open-file dialog from a script, and runs scripted user actions
// between two turns of the event loop.
class FakeWindow : public MemoryWindow {
public:
    FakeWindow();
    ~FakeWindow() override;

    // What the user does: types text into a spin box (fires its change handler), leaves it.
    void typeSpinText(Ctl spin, const QString& text);
    void leaveSpin(Ctl spin);

    void showChart(double, double, double) override {}

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    int askQuestion(const QString& text, const QStringList& buttons) override;
    std::optional<QString> chooseFileToOpen() override;
    std::optional<QString> chooseFolder(const QString& start) override;
    void setWaitCursor(bool wait) override { waitCursor_ = wait; }
    void acceptFileDrops() override { dropsAccepted_ = true; }
    void drawDropHint() override { ++dropHintsDrawn_; }
    void openUrl(const QString& url) override { openedUrls.push_back(url); }
    void closeWindow() override { ++closeRequests; }
    // Runs the events already waiting, then the scripted actions.
    void runWaitingEvents();

    // A drop as the toolkit delivers it: ignored until acceptFileDrops() was called.
    void dropFiles(const QStringList& paths);
    // A repaint of the window; returns whether the drop hint was drawn.
    bool repaint();

    bool waitCursor() const { return waitCursor_; }
    bool dropsAccepted() const { return dropsAccepted_; }

    // Recorded boxes, in order.
    QStringList messages;
    // Their first lines: the closing box's "Verification completed!" without what follows it.
    QStringList messageHeads() const {
        QStringList heads;
        for (const QString& message : messages)
            heads << message.section(QLatin1Char('\n'), 0, 0);
        return heads;
    }
    QStringList errors;
    // Question boxes asked; each is answered with the button of questionAnswer, or with its last
    // button, the cancel.
    QStringList questions;
    int questionAnswer = -1;
    // Runs whenever a question box is shown, before it is answered (what reaches the window while
    // the box is up).
    std::function<void(const QString&)> onQuestion;
    QStringList openedUrls;
    int closeRequests = 0;
    // Answers of the open-file dialog, taken in order; a null text or none left = cancel.
    QStringList fileDialogAnswers;
    // Answers of the folder dialog, likewise; and the folders it opened in.
    QStringList folderDialogAnswers;
    QStringList folderDialogStarts;
    // Runs whenever a message box is shown.
    std::function<void(const QString&)> onMessage;
    // Runs after every turn of the event loop (scripted user actions): between two steps of a
    // run, where a user's click lands.
    std::function<void()> afterTurn;
    // Runs the event loop, as the window's would, until done() holds.
    void runEventsUntil(const std::function<bool()>& done);

private:
    bool waitCursor_ = false;
    bool dropsAccepted_ = false;
    int dropHintsDrawn_ = 0;
    bool inAfterTurn_ = false;
    void runScript();
};
