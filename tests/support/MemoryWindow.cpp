/*
 * Holds the controls' state in maps keyed by control, with defaults for controls that were never
 * set: no lines, empty text, visible and enabled. A spin box has no number of its own; its value
 * is worked out from its text on each read. Text changes store first and then call fireChange,
 * which passes the four spin boxes' changes to the attached form's handlers.
 */
#include "MemoryWindow.h"

#include "IntegerText.h"
#include "Main.h"

#include <stdexcept>

MemoryWindow::MemoryWindow() {
    // The spin boxes as the window shows them before its settings are loaded.
    texts_[Ctl::SpinEdit1] = QStringLiteral("0");
    texts_[Ctl::SpinEdit2] = QStringLiteral("1");
    texts_[Ctl::SpinEdit3] = QStringLiteral("0");
    texts_[Ctl::seRequestRetries] = QStringLiteral("1");
}

int MemoryWindow::lineCount(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? 0 : int(it->second.size());
}

QString MemoryWindow::line(Ctl memo, int index) const {
    auto it = memos_.find(memo);
    // A memo never written to counts as empty, so every index throws for it.
    if (it == memos_.end() || index < 0 || index >= it->second.size())
        throw std::out_of_range("List index out of bounds");
    return it->second.at(index);
}

void MemoryWindow::addLine(Ctl memo, const QString& text) {
    memos_[memo].append(text);
}

void MemoryWindow::clearLines(Ctl memo) {
    memos_[memo].clear();
}

void MemoryWindow::setLines(Ctl memo, QStringList lines) {
    memos_[memo] = std::move(lines);
}

void MemoryWindow::appendLines(Ctl memo, const QStringList& lines) {
    memos_[memo].append(lines);
}

QStringList MemoryWindow::copyLines(Ctl memo) const {
    auto it = memos_.find(memo);
    return it == memos_.end() ? QStringList() : it->second;
}

void MemoryWindow::setText(Ctl control, const QString& text) {
    texts_[control] = text;
    // Fires after the text is stored, so a handler that reads the box sees the new text. Unlike
    // setSpinValue, it also fires when nothing changed.
    fireChange(control);
}

QString MemoryWindow::text(Ctl control) const {
    auto it = texts_.find(control);
    return it == texts_.end() ? QString() : it->second;
}

void MemoryWindow::setVisible(Ctl control, bool visible) {
    visible_[control] = visible;
}

bool MemoryWindow::isVisible(Ctl control) const {
    auto it = visible_.find(control);
    // A missing entry means visible; reading with operator[] would create one that says false.
    return it == visible_.end() || it->second;
}

void MemoryWindow::setEnabled(Ctl control, bool enabled) {
    enabled_[control] = enabled;
}

bool MemoryWindow::isEnabled(Ctl control) const {
    auto it = enabled_.find(control);
    return it == enabled_.end() || it->second;
}

int MemoryWindow::spinValue(Ctl spin) const {
    const SpinRange range = spinRange(spin);
    // The stored text may be out of range or no number at all, so the range goes along with it.
    return SpinBoxValue(text(spin), range.minimum, range.maximum);
}

void MemoryWindow::setSpinValue(Ctl spin, int value) {
    const SpinRange range = spinRange(spin);
    const QString shown = QString::number(ClampToRange(value, range.minimum, range.maximum));
    // Compares texts, not numbers: setting 7 over "7" runs no handler, but over a typed "07" it
    // rewrites the text and runs it. With a range of 1 to 10, setting 99 compares and stores "10".
    if (shown == text(spin))
        return;
    texts_[spin] = shown;
    fireChange(spin);
}

// A box whose value changes runs its change handler, as in the window.
void MemoryWindow::fireChange(Ctl spin) {
    // Before a form is attached, and after attach(nullptr), changes are stored without running a
    // handler.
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
    // setText comes here for every control, so labels and edit fields end up in this branch.
    default:
        break;
    }
}
