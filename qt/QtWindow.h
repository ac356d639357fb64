#pragma once

#include "QtWindowLayout.h"
#include "WindowOps.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <variant>

class QUrl;
class QtPackedMemo;
class QtRepaintPacer;
class QtSpinEdit;
class TForm1;

// The main window: its controls (QtWindowLayout) seen through WindowOps. Every Qt signal runs the
// TForm1 handler of the same name through TForm1::Dispatch.
class QtWindow : public QWidget, public WindowOps {
    Q_OBJECT
public:
    explicit QtWindow(QWidget* parent = nullptr);
    ~QtWindow() override;

    // Hands web addresses to the browser; replaceable so that tests need no browser.
    std::function<void(const QUrl&)> urlOpener;

    // The window whose handlers the controls' events run.
    void attach(TForm1* form) { form_ = form; }
    TForm1* form() const { return form_; }

    int lineCount(Ctl memo) const override;
    QString line(Ctl memo, int index) const override;
    void addLine(Ctl memo, const QString& text) override;
    void clearLines(Ctl memo) override;
    void setLines(Ctl memo, QStringList lines) override;
    void appendLines(Ctl memo, const QStringList& lines) override;
    QStringList copyLines(Ctl memo) const override;
    QStringList shownLines(Ctl memo, const QString& line) const override;

    void setText(Ctl control, const QString& text) override;
    QString text(Ctl control) const override;
    void setVisible(Ctl control, bool visible) override;
    bool isVisible(Ctl control) const override;
    void setEnabled(Ctl control, bool enabled) override;
    bool isEnabled(Ctl control) const override;

    int spinValue(Ctl spin) const override;
    void setSpinValue(Ctl spin, int value) override;
    bool isChecked(Ctl box) const override;
    void setChecked(Ctl box, bool checked) override;

    void selectPage(int index) override;
    int currentPage() const override;
    void setProgressMax(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override;
    void showChart(double valid, double invalid, double unknown) override;

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    int askQuestion(const QString& text, const QStringList& buttons) override;
    std::optional<QString> chooseFileToOpen() override;
    std::optional<QString> chooseFolder(const QString& start) override;
    void setWaitCursor(bool wait) override;
    void acceptFileDrops() override;
    void drawDropHint() override;
    void announce(const QString& news) override;
    void openUrl(const QString& url) override;
    void closeWindow() override;

    // QWidget's own overloads stay reachable beside the WindowOps ones of the same name.
    using QWidget::isEnabled;
    using QWidget::isVisible;
    using QWidget::setEnabled;
    using QWidget::setVisible;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The two kinds of multi-line text box share their line operations by name.
    using LineBox = std::variant<QtAddressList*, QtPackedMemo*>;

    void connectHandlers();
    // What waits to be shown goes in: now (before a box), or as a paint takes it.
    void flushWaitingContent(bool now);
    QWidget* control(Ctl ctl) const { return ui_.control(ctl); }
    LineBox lineBox(Ctl memo) const;
    QtSpinEdit* spin(Ctl ctl) const;
    // Runs a TForm1 handler through its dispatcher; nothing happens before a form is attached.
    void run(void (TForm1::*handler)());
    // Readies the window behind a box about to open; gives the box's title.
    QString boxTitle();
    void messageBox(bool error, const QString& text);
    // After a box: back to the control that selectPage() took the focus from, with its page.
    void returnFocusMovedWithPage();

    QtWindowLayout ui_;
    QtRepaintPacer* pacer_; // owned by the window
    QTimer timer1_;
    // Folder of the file last chosen in the open-file dialog; empty until one was chosen.
    QString lastOpenFolder_;
    int requestedProgress_ = 0;
    // The control that had the focus when the program disabled it, and where Qt moved the focus.
    QPointer<QWidget> focusParkedBy_;
    QPointer<QWidget> focusParkedOn_;
    // The control that had the focus when selectPage() hid its page, and the page shown then.
    QPointer<QWidget> focusBeforePageMove_;
    int pageMovedTo_ = -1;
    bool waitCursorShown_ = false;
    TForm1* form_ = nullptr;
};
