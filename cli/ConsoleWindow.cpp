#include "ConsoleWindow.h"

#include "Main.h"
#include "RunReport.h"
#include "UsefulTools.h"

#include <QCoreApplication>
#include <stdexcept>

ConsoleWindow::ConsoleWindow(Outputs outputs, ProgressLine* progress)
    : outputs_(std::move(outputs)), progress_(progress) {
    // The spin boxes as the window shows them before its settings are loaded.
    texts_[Ctl::SpinEdit1] = QStringLiteral("0");
    texts_[Ctl::SpinEdit2] = QStringLiteral("1");
    texts_[Ctl::SpinEdit3] = QStringLiteral("0");
    texts_[Ctl::seRequestRetries] = QStringLiteral("1");
}

ConsoleWindow::~ConsoleWindow() {
    if (progress_)
        progress_->clear();
}

int ConsoleWindow::lineCount(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? 0 : int(it->second.size());
}

QString ConsoleWindow::line(Ctl memo, int index) const {
    auto it = memos_.find(memo);
    if (it == memos_.end() || index < 0 || index >= it->second.size())
        throw std::out_of_range("List index out of bounds");
    return it->second.at(index);
}

void ConsoleWindow::addLine(Ctl memo, const QString& text) {
    // The status log is written out as it grows and not kept: a long run would only fill memory.
    if (memo == Ctl::memoStatus) {
        if (progress_)
            progress_->clear();
        outputs_.statusLine(text);
        return;
    }
    memos_[memo].append(text);
}

void ConsoleWindow::clearLines(Ctl memo) {
    memos_[memo].clear();
}

void ConsoleWindow::setLines(Ctl memo, QStringList lines) {
    memos_[memo] = std::move(lines);
}

void ConsoleWindow::appendLines(Ctl memo, const QStringList& lines) {
    memos_[memo].append(lines);
}

QStringList ConsoleWindow::copyLines(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? QStringList() : it->second;
}

void ConsoleWindow::setText(Ctl control, const QString& text) {
    texts_[control] = text;
    // The launcher shows the budget left as each pass starts.
    if (control == Ctl::NumRetrLeftLabel && form() && form()->FWorking)
        startPass();
    fireChange(control);
}

QString ConsoleWindow::text(Ctl control) const {
    auto it = texts_.find(control);
    return it == texts_.end() ? QString() : it->second;
}

void ConsoleWindow::setVisible(Ctl control, bool visible) {
    visible_[control] = visible;
}

bool ConsoleWindow::isVisible(Ctl control) const {
    auto it = visible_.find(control);
    return it == visible_.end() || it->second;
}

void ConsoleWindow::setEnabled(Ctl control, bool enabled) {
    enabled_[control] = enabled;
}

bool ConsoleWindow::isEnabled(Ctl control) const {
    auto it = enabled_.find(control);
    return it == enabled_.end() || it->second;
}

int ConsoleWindow::spinValue(Ctl spin) const {
    const SpinRange range = spinRange(spin);
    return SpinBoxValue(text(spin), range.minimum, range.maximum);
}

void ConsoleWindow::setSpinValue(Ctl spin, int value) {
    const SpinRange range = spinRange(spin);
    const QString shown = QString::number(ClampToRange(value, range.minimum, range.maximum));
    if (shown == text(spin))
        return;
    texts_[spin] = shown;
    fireChange(spin);
}

// A box whose value changes runs its change handler, as in the window.
void ConsoleWindow::fireChange(Ctl spin) {
    TForm1* f = form();
    if (!f)
        return;
    switch (spin) {
    case Ctl::SpinEdit1:
        f->Dispatch([f] { f->SpinEdit1Change(); });
        break;
    case Ctl::SpinEdit2:
        f->Dispatch([f] { f->SpinEdit2Change(); });
        break;
    case Ctl::SpinEdit3:
        f->Dispatch([f] { f->SpinEdit3Change(); });
        break;
    case Ctl::seRequestRetries:
        f->Dispatch([f] { f->seRequestRetriesChange(); });
        break;
    default:
        break;
    }
}

void ConsoleWindow::showMessage(const QString& text) {
    if (progress_)
        progress_->clear();
    outputs_.message(text);
}

void ConsoleWindow::showError(const QString& text) {
    if (progress_)
        progress_->clear();
    outputs_.error(text);
}

void ConsoleWindow::pump() {
    drainHandoffs();
    QCoreApplication::processEvents();
    drawProgress();
}

void ConsoleWindow::startPass() {
    ++passes_;
    passAddresses_ = CountAddresses(memos_[Ctl::memoAddrList]);
    // FNUnknown starts again with every pass; the valid and invalid counts go on.
    settledBeforePass_ = form()->FNValid + form()->FNInvalid;
    passClock_.start();
}

void ConsoleWindow::drawProgress() {
    const TForm1* f = form();
    if (!progress_ || !f || !f->FMainIsRunning || passes_ == 0)
        return;
    ProgressLine::Counts counts;
    counts.pass = passes_;
    counts.passAddresses = passAddresses_;
    counts.passDone = f->FNValid + f->FNInvalid + f->FNUnknown - settledBeforePass_;
    counts.valid = f->FNValid;
    counts.invalid = f->FNInvalid;
    counts.unknown = f->FNUnknown;
    counts.passMs = passClock_.elapsed();
    progress_->show(counts);
}
