#include "ConsoleWindow.h"

#include "Main.h"
#include "RunReport.h"

#include <QCoreApplication>

ConsoleWindow::ConsoleWindow(Outputs outputs, ProgressLine* progress)
    : outputs_(std::move(outputs)), progress_(progress) {}

ConsoleWindow::~ConsoleWindow() {
    if (progress_)
        progress_->clear();
}

void ConsoleWindow::addLine(Ctl memo, const QString& text) {
    // The status log is written out as it grows and not kept: a long run would only fill memory.
    if (memo == Ctl::memoStatus) {
        if (progress_)
            progress_->clear();
        outputs_.statusLine(text);
        return;
    }
    MemoryWindow::addLine(memo, text);
}

void ConsoleWindow::setText(Ctl control, const QString& text) {
    MemoryWindow::setText(control, text);
    // The launcher shows the budget left as each pass starts.
    if (control == Ctl::NumRetrLeftLabel && form() && form()->FWorking)
        startPass();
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
    passAddresses_ = CountAddresses(copyLines(Ctl::memoAddrList));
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
