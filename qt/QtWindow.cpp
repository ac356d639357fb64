#include "QtWindow.h"

#include "Main.h"
#include "QtAddressList.h"
#include "QtFocusRing.h"
#include "QtKeyEdit.h"
#include "QtModalFocus.h"
#include "QtPackedMemo.h"
#include "QtPageControl.h"
#include "QtPicture.h"
#include "QtPieChart.h"
#include "QtProgressBar.h"
#include "QtRepaintPacer.h"
#include "QtSpinEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QUrl>
#include <utility>

QtWindow::QtWindow(QWidget* parent) : QWidget(parent), ui_(this), pacer_(new QtRepaintPacer(this)) {
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(1000);
    urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connectHandlers();
    new QtFocusRing(this);
    // Lines and counts added since the last paint go in together, laid out once for the frame.
    connect(pacer_, &QtRepaintPacer::aboutToRepaint, this, [this] { flushWaitingContent(false); });
}

void QtWindow::flushWaitingContent(bool now) {
    // A page out of view takes its lines in when shown, read, or a moment later.
    for (Ctl memo : {Ctl::memoStatus, Ctl::memoValid, Ctl::memoInvalid, Ctl::memoUnknown})
        if (auto* box = static_cast<QtPackedMemo*>(control(memo)); box->isVisible()) {
            if (now)
                box->flushLines();
            else
                box->flushLinesForPaint();
        }
    ui_.chart->flushCounts();
}

QtWindow::~QtWindow() {
    setWaitCursor(false);
}

void QtWindow::run(void (TForm1::*handler)()) {
    if (TForm1* f = form())
        f->Dispatch([f, handler] { (f->*handler)(); });
}

void QtWindow::connectHandlers() {
    const std::pair<Ctl, void (TForm1::*)()> clicks[] = {
        {Ctl::btnStart, &TForm1::btnStartClick},
        {Ctl::btnStop, &TForm1::btnStopClick},
        {Ctl::btnImport, &TForm1::btnImportClick},
        {Ctl::btnClear, &TForm1::btnClearClick},
        {Ctl::btnCheckQuota, &TForm1::btnCheckQuotaClick},
        {Ctl::btnActivateAPIKey, &TForm1::btnActivateAPIKeyClick},
        {Ctl::btnReschedule, &TForm1::btnRescheduleClick},
        {Ctl::btnChooseResultFolder, &TForm1::btnChooseResultFolderClick},
        {Ctl::btnOpenResultFolder, &TForm1::btnOpenResultFolderClick},
    };
    for (const auto& [ctl, handler] : clicks)
        connect(static_cast<QPushButton*>(control(ctl)), &QPushButton::clicked, this, [this, h = handler] { run(h); });

    const std::pair<Ctl, void (TForm1::*)()> changes[] = {
        {Ctl::SpinEdit1, &TForm1::SpinEdit1Change},
        {Ctl::SpinEdit2, &TForm1::SpinEdit2Change},
        {Ctl::SpinEdit3, &TForm1::SpinEdit3Change},
        {Ctl::seRequestRetries, &TForm1::seRequestRetriesChange},
    };
    for (const auto& [ctl, handler] : changes)
        connect(spin(ctl), &QtSpinEdit::changed, this, [this, h = handler] { run(h); });

    const std::array<void (TForm1::*)(), 3> pictureClicks = {&TForm1::Image1Click, &TForm1::Image2Click,
                                                             &TForm1::Image3Click};
    for (std::size_t i = 0; i < pictureClicks.size(); ++i)
        connect(ui_.pictures[i], &QtPicture::clicked, this, [this, h = pictureClicks[i]] { run(h); });

    connect(&timer1_, &QTimer::timeout, this, [this] { run(&TForm1::Timer1Timer); });
    connect(ui_.addressList, &QtAddressList::filesDropped, this, [this](const QStringList& paths) {
        if (TForm1* f = form())
            f->Dispatch([f, &paths] { f->WMDropFiles(paths); });
    });
    // The hint is painted with the list itself, so the list's own repaints never wipe it out.
    ui_.addressList->setOverlay([this] {
        if (TForm1* f = form(); f && !f->FTextIsInTheMemo)
            f->FormPaint();
    });
}

QtWindow::LineBox QtWindow::lineBox(Ctl ctl) const {
    if (ctl == Ctl::memoAddrList)
        return ui_.addressList;
    return static_cast<QtPackedMemo*>(control(ctl));
}

QtSpinEdit* QtWindow::spin(Ctl ctl) const {
    return static_cast<QtSpinEdit*>(control(ctl));
}

// ---- Multi-line text boxes ----

int QtWindow::lineCount(Ctl ctl) const {
    return std::visit([](auto* box) { return box->lineCount(); }, lineBox(ctl));
}

QString QtWindow::line(Ctl ctl, int index) const {
    return std::visit([index](auto* box) { return QString(box->line(index)); }, lineBox(ctl));
}

void QtWindow::addLine(Ctl ctl, const QString& text) {
    appendLines(ctl, {text});
}

void QtWindow::clearLines(Ctl ctl) {
    std::visit([](auto* box) { box->clear(); }, lineBox(ctl));
}

void QtWindow::setLines(Ctl ctl, QStringList lines) {
    std::visit([&lines](auto* box) { box->setLines(std::move(lines)); }, lineBox(ctl));
}

void QtWindow::appendLines(Ctl ctl, const QStringList& lines) {
    std::visit([&lines](auto* box) { box->appendLines(lines); }, lineBox(ctl));
}

QStringList QtWindow::copyLines(Ctl ctl) const {
    return std::visit([](auto* box) { return QStringList(box->lines()); }, lineBox(ctl));
}

QStringList QtWindow::shownLines(Ctl ctl, const QString& line) const {
    const LineBox box = lineBox(ctl);
    if (auto* const* memo = std::get_if<QtPackedMemo*>(&box))
        return (*memo)->linesOf(line);
    return {line}; // the address list keeps each line whole
}

// ---- Texts, visibility, enabling ----

void QtWindow::setText(Ctl ctl, const QString& text) {
    QWidget* widget = control(ctl);
    if (auto* key = qobject_cast<QtKeyEdit*>(widget))
        key->setKey(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
}

QString QtWindow::text(Ctl ctl) const {
    QWidget* widget = control(ctl);
    if (auto* key = qobject_cast<QtKeyEdit*>(widget))
        return key->key();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

void QtWindow::setVisible(Ctl ctl, bool visible) {
    QWidget* widget = control(ctl);
    widget->setVisible(visible);
    // The logic may hide it again before the next paced repaint; shown once, it reaches the screen.
    if (visible && widget->isVisible())
        pacer_->paintNow(widget);
}

bool QtWindow::isVisible(Ctl ctl) const {
    return !control(ctl)->isHidden();
}

void QtWindow::setEnabled(Ctl ctl, bool enabled) {
    if (ctl == Ctl::Timer1) {
        if (enabled)
            timer1_.start();
        else
            timer1_.stop();
        return;
    }
    QWidget* widget = control(ctl);
    if (!enabled && widget == focusWidget()) {
        // Qt moves the focus on to the next control; it comes back when this one is enabled again,
        // unless the user moved it meanwhile (Check quota while it waits, Start during a run).
        if (!focusParkedBy_)
            focusParkedBy_ = widget;
        widget->setEnabled(false);
        focusParkedOn_ = focusWidget();
        return;
    }
    widget->setEnabled(enabled);
    if (enabled && widget == focusParkedBy_) {
        if (focusWidget() == focusParkedOn_)
            widget->setFocus(Qt::OtherFocusReason);
        focusParkedBy_ = focusParkedOn_ = nullptr;
    }
}

bool QtWindow::isEnabled(Ctl ctl) const {
    return ctl == Ctl::Timer1 ? timer1_.isActive() : control(ctl)->isEnabled();
}

int QtWindow::spinValue(Ctl ctl) const {
    return spin(ctl)->value();
}

void QtWindow::setSpinValue(Ctl ctl, int value) {
    spin(ctl)->setValue(value);
}

bool QtWindow::isChecked(Ctl ctl) const {
    return qobject_cast<QAbstractButton*>(control(ctl))->isChecked();
}

void QtWindow::setChecked(Ctl ctl, bool checked) {
    qobject_cast<QAbstractButton*>(control(ctl))->setChecked(checked);
}

// ---- Pages, progress, chart ----

void QtWindow::selectPage(int index) {
    QWidget* focus = focusWidget();
    QWidget* shown = ui_.pages->currentWidget();
    if (index == ui_.pages->currentIndex() || !focus || !shown || !shown->isAncestorOf(focus)) {
        ui_.pages->setCurrentIndex(index);
        return;
    }
    // The program takes the focus's page away (a run shows the Status page): the focus goes along
    // to the new page's tab, which a reader names, and the next box sends it back. (Later passes
    // find it on the tab and move nothing.)
    focusBeforePageMove_ = focus;
    ui_.pages->showPageFromTab(index);
    pageMovedTo_ = index;
}

void QtWindow::returnFocusMovedWithPage() {
    QPointer<QWidget> before = std::exchange(focusBeforePageMove_, nullptr);
    // Only when the user left the focus where the page change put it.
    if (!before || focusWidget() != ui_.pages->tabBar() || currentPage() != pageMovedTo_)
        return;
    for (int page = 0; page < ui_.pages->count(); ++page)
        if (ui_.pages->widget(page)->isAncestorOf(before)) {
            ui_.pages->setCurrentIndex(page);
            before->setFocus(Qt::OtherFocusReason);
        }
}

int QtWindow::currentPage() const {
    return ui_.pages->currentIndex();
}

void QtWindow::setProgressMax(int maximum) {
    ui_.progress->setRange(0, maximum);
    setProgressPosition(requestedProgress_);
}

void QtWindow::setProgressPosition(int position) {
    // A position past the end shows a full bar, and a later maximum shows it as asked.
    requestedProgress_ = position;
    ui_.progress->setPosition(position);
}

int QtWindow::progressPosition() const {
    return ui_.progress->position();
}

void QtWindow::showChart(double valid, double invalid, double unknown) {
    ui_.chart->showCounts(valid, invalid, unknown);
}

// ---- Boxes, dialogs, cursor ----

QString QtWindow::boxTitle() {
    // The window behind the box shows every line added before it, and a screen reader has been
    // told the last state of the bar and the pie before it hears the box.
    flushWaitingContent(true);
    ui_.progress->announce();
    ui_.chart->announce();
    return form() ? form()->ProgramTitle() : QCoreApplication::applicationName();
}

void QtWindow::messageBox(bool error, const QString& text) {
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon, boxTitle(), text, QMessageBox::Ok, this);
    const QtModalFocus focusBack(this);
    box.exec();
    returnFocusMovedWithPage();
}

int QtWindow::askQuestion(const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, boxTitle(), text, QMessageBox::NoButton, this);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool cancel = i == buttons.size() - 1;
        added << box.addButton(buttons.at(i), cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
        box.setEscapeButton(added.last());
    }
    const QtModalFocus focusBack(this);
    box.exec();
    returnFocusMovedWithPage();
    const qsizetype pressed = added.indexOf(box.clickedButton());
    return int(pressed < 0 ? buttons.size() - 1 : pressed);
}

void QtWindow::showMessage(const QString& text) {
    messageBox(false, text);
}

void QtWindow::showError(const QString& text) {
    messageBox(true, text);
}

std::optional<QString> QtWindow::chooseFileToOpen() {
    // The desktop's own dialog, given no folder, opens in the program's folder every time; the
    // folder of the last chosen file spares the user finding it again.
    const QtModalFocus focusBack(this);
    const QString path = QFileDialog::getOpenFileName(this, QString(), lastOpenFolder_, QString());
    if (path.isEmpty())
        return std::nullopt;
    lastOpenFolder_ = QFileInfo(path).absolutePath();
    return path;
}

std::optional<QString> QtWindow::chooseFolder(const QString& start) {
    const QtModalFocus focusBack(this);
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), start);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void QtWindow::setWaitCursor(bool wait) {
    if (wait == waitCursorShown_)
        return;
    waitCursorShown_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- Address list: drops and the hint ----

void QtWindow::acceptFileDrops() {
    ui_.addressList->acceptFileDrops();
}

void QtWindow::drawDropHint() {
    QPainter* painter = ui_.addressList->activePainter();
    if (!painter) {
        // Outside the list's paint nothing can be drawn; the repaint draws the hint.
        ui_.addressList->viewport()->update();
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(20);
    font.setBold(true);
    const QString hint = QStringLiteral("You can Drag and Drop files here");
    const QFontMetrics metrics(font, painter->device());
    const int w = metrics.horizontalAdvance(hint);
    const int h = metrics.height();
    const int x = (ui_.addressList->width() - w) / 2;
    const int y = (ui_.addressList->height() - h) / 2;
    painter->save();
    painter->setFont(font);
    // The list's own colours: a high-contrast palette gives the hint its contrast too.
    painter->fillRect(QRect(x, y, w, h), ui_.addressList->palette().color(QPalette::Base));
    painter->setPen(ui_.addressList->palette().color(QPalette::Text));
    painter->drawText(x, y + metrics.ascent(), hint);
    painter->restore();
}

void QtWindow::announce(const QString& news) {
    // This Qt has no announcement event: the progress line, a label a reader follows, carries the
    // news as its description and tells it, also when the same news comes twice.
    QWidget* line = control(Ctl::ProgressLine);
    if (line->accessibleDescription() != news) {
        line->setAccessibleDescription(news); // tells the change itself
        return;
    }
    QAccessibleEvent event(line, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void QtWindow::openUrl(const QString& url) {
    if (urlOpener)
        urlOpener(QUrl(url));
}

void QtWindow::closeWindow() {
    close();
}

void QtWindow::closeEvent(QCloseEvent* event) {
    TForm1* f = form();
    bool mayClose = f == nullptr;
    if (f)
        f->Dispatch([f, &mayClose] { mayClose = f->FormCloseQuery(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}
