#include "FakeWindow.h"

#include "Main.h"
#include "SpinBoxCorrection.h"
#include "UsefulTools.h"

#include <stdexcept>

FakeWindow::FakeWindow() {
    // The design-time state of the window.
    for (Ctl c :
         {Ctl::btnStart, Ctl::btnImport, Ctl::btnClear, Ctl::btnCheckQuota, Ctl::btnActivateAPIKey, Ctl::btnReschedule})
        enabled_[c] = true;
    enabled_[Ctl::btnStop] = false;
    enabled_[Ctl::Timer1] = false;
    visible_[Ctl::Label12] = false;
    visible_[Ctl::btnReschedule] = false;
    texts_[Ctl::SpinEdit1] = QStringLiteral("0");
    texts_[Ctl::SpinEdit2] = QStringLiteral("1");
    texts_[Ctl::SpinEdit3] = QStringLiteral("0");
    texts_[Ctl::seRequestRetries] = QStringLiteral("1");
    texts_[Ctl::btnCheckQuota] = QStringLiteral("Check quota");
    texts_[Ctl::NumEmailsLabel] = QStringLiteral("NumEmailsLabel");
    texts_[Ctl::NumRetrLeftLabel] = QStringLiteral("NumRetrLeftLabel");
    texts_[Ctl::ElapsedTimeLabel] = QStringLiteral("ElapsedTimeLabel");
}

FakeWindow::~FakeWindow() = default;

int FakeWindow::lineCount(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? 0 : int(it->second.size());
}

QString FakeWindow::line(Ctl memo, int index) const {
    auto it = memos_.find(memo);
    if (it == memos_.end() || index < 0 || index >= it->second.size())
        throw std::out_of_range("List index out of bounds");
    return it->second.at(index);
}

void FakeWindow::addLine(Ctl memo, const QString& text) {
    memos_[memo].append(text);
}
void FakeWindow::clearLines(Ctl memo) {
    memos_[memo].clear();
}
void FakeWindow::setLines(Ctl memo, QStringList lines) {
    memos_[memo] = std::move(lines);
}
void FakeWindow::appendLines(Ctl memo, const QStringList& lines) {
    memos_[memo].append(lines);
}

QStringList FakeWindow::copyLines(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? QStringList() : it->second;
}

void FakeWindow::setText(Ctl control, const QString& text) {
    texts_[control] = text;
    fireChange(control); // a spin box's text change fires its handler; other controls have none
}

QString FakeWindow::text(Ctl control) const {
    auto it = texts_.find(control);
    return it == texts_.end() ? QString() : it->second;
}

void FakeWindow::setVisible(Ctl control, bool visible) {
    visible_[control] = visible;
}

bool FakeWindow::isVisible(Ctl control) const {
    auto it = visible_.find(control);
    return it == visible_.end() ? true : it->second;
}

void FakeWindow::setEnabled(Ctl control, bool enabled) {
    enabled_[control] = enabled;
}

bool FakeWindow::isEnabled(Ctl control) const {
    auto it = enabled_.find(control);
    return it == enabled_.end() ? true : it->second;
}

int FakeWindow::spinValue(Ctl spin) const {
    const SpinRange range = spinRange(spin);
    return SpinBoxValue(text(spin), range.minimum, range.maximum);
}

void FakeWindow::setSpinValue(Ctl spin, int value) {
    const SpinRange range = spinRange(spin);
    const QString shown = QString::number(ClampToRange(value, range.minimum, range.maximum));
    if (shown == text(spin))
        return;
    texts_[spin] = shown;
    fireChange(spin);
}

void FakeWindow::typeSpinText(Ctl spin, const QString& text) {
    texts_[spin] = text;
    fireChange(spin);
}

void FakeWindow::leaveSpin(Ctl spin) {
    const SpinRange range = spinRange(spin);
    if (const std::optional<int> corrected = SpinBoxCorrection(text(spin), range.minimum, range.maximum))
        typeSpinText(spin, QString::number(*corrected));
}

void FakeWindow::fireChange(Ctl spin) {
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

void FakeWindow::showChart(double valid, double invalid, double unknown) {
    chartValid = valid;
    chartInvalid = invalid;
    chartUnknown = unknown;
    ++chartRebuilds;
}

void FakeWindow::showMessage(const QString& text) {
    messages.append(text);
    if (onMessage)
        onMessage(text);
}

void FakeWindow::showError(const QString& text) {
    errors.append(text);
}

std::optional<QString> FakeWindow::chooseFileToOpen() {
    const QString answer = fileDialogAnswers.isEmpty() ? QString() : fileDialogAnswers.takeFirst();
    if (answer.isNull())
        return std::nullopt;
    return answer;
}

void FakeWindow::pump() {
    ++pumps;
    drainHandoffs();
    // A scripted action runs to its end; one that pumps does not start itself again.
    if (onPump && !inOnPump_) {
        inOnPump_ = true;
        onPump();
        inOnPump_ = false;
    }
}

void FakeWindow::dropFiles(const QStringList& paths) {
    if (!dropsAccepted_ || !form())
        return;
    TForm1* f = form();
    f->Dispatch([f, paths] { f->WMDropFiles(paths); });
}

bool FakeWindow::repaint() {
    const int before = dropHintsDrawn_;
    if (TForm1* f = form())
        f->Dispatch([f] { f->FormPaint(); });
    return dropHintsDrawn_ != before;
}
