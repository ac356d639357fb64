#pragma once

#include "WindowOps.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QTabWidget;
class QUrl;
class QtAddressList;
class QtPackedMemo;
class QtPieChart;
class QtSpinEdit;

// The main window's widgets. Every control carries its name as objectName; every Qt signal runs
// the TForm1 handler of the same name through TForm1::Dispatch.
class QtWindow : public QWidget, public WindowOps {
    Q_OBJECT
public:
    explicit QtWindow(QWidget* parent = nullptr);
    ~QtWindow() override;

    // Hands web addresses to the browser; replaceable so that tests need no browser.
    std::function<void(const QUrl&)> urlOpener;

    int lineCount(Ctl memo) const override;
    QString line(Ctl memo, int index) const override;
    void addLine(Ctl memo, const QString& text) override;
    void clearLines(Ctl memo) override;
    void setLines(Ctl memo, QStringList lines) override;
    void appendLines(Ctl memo, const QStringList& lines) override;
    QStringList copyLines(Ctl memo) const override;

    void setText(Ctl control, const QString& text) override;
    QString text(Ctl control) const override;
    void setVisible(Ctl control, bool visible) override;
    bool isVisible(Ctl control) const override;
    void setEnabled(Ctl control, bool enabled) override;
    bool isEnabled(Ctl control) const override;

    int spinValue(Ctl spin) const override;
    void setSpinValue(Ctl spin, int value) override;

    void selectPage(int index) override;
    int currentPage() const override;
    void setProgressMax(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override;
    void showChart(double valid, double invalid, double unknown) override;

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    std::optional<QString> chooseFileToOpen() override;
    void setWaitCursor(bool wait) override;
    void acceptFileDrops() override;
    void drawDropHint() override;
    void openUrl(const QString& url) override;
    void closeWindow() override;
    void pump() override;

    // QWidget's own overloads stay reachable beside the WindowOps ones of the same name.
    using QWidget::isEnabled;
    using QWidget::isVisible;
    using QWidget::setEnabled;
    using QWidget::setVisible;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wakeMainThread() override;

private:
    void buildTopArea();
    void buildPages();
    void buildParametersPage(QWidget* page);
    void buildBottomPanel();
    void connectHandlers();

    QWidget* control(Ctl ctl) const;
    QtPackedMemo* memo(Ctl ctl) const;
    QtSpinEdit* spin(Ctl ctl) const;
    void remember(Ctl ctl, QWidget* widget) { controls_[std::size_t(ctl)] = widget; }
    // Runs a TForm1 handler through its dispatcher; nothing happens before a form is attached.
    void run(void (TForm1::*handler)());
    void messageBox(bool error, const QString& text);
    // Paints now, or later when the last paint was less than a display frame ago.
    bool paceRepaint(QEvent* updateRequest);

    std::array<QWidget*, std::size_t(Ctl::Timer1) + 1> controls_{};
    QtAddressList* addrList_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QtPieChart* chart_ = nullptr;
    QTimer timer1_;
    QElapsedTimer lastRepaint_;
    QTimer deferredRepaint_;
    int requestedProgress_ = 0;
    bool waitCursorShown_ = false;
};
