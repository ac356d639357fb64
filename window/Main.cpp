#include "Main.h"

#include "WaitCursor.h"

#include <QFileInfo>
#include <exception>

namespace {

// The executable's file name up to its first dot, first letter kept, the rest in lower case.
QString titleFromProgramPath(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    name = name.left(name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

} // namespace

TForm1::TForm1(WindowOps& ops, QString programPath)
    : ops_(ops), place_(FindProgramPlace(programPath)), settingsPath_(place_.settingsPath),
      programTitle_(titleFromProgramPath(programPath)), engine_(*this, *this, place_.defaultResultFolder) {}

TForm1::~TForm1() = default;

void TForm1::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("An unexpected error occurred."));
    }
}

void TForm1::ReportError(const QString& message) {
    ops_.showError(message);
}

void TForm1::FormCreate() {
    {
        WaitCursor waitCursor(ops_);
        FTextIsInTheMemo = false;
        ops_.setText(Ctl::NumEmailsLabel, QStringLiteral("0"));
        ops_.setText(Ctl::ElapsedTimeLabel, QStringLiteral("0:00:00"));
        // Anything but a file at the settings path (a folder, a pipe) is a settings file that
        // cannot be written: the first-start save reports it.
        if (!QFileInfo(settingsPath_).isFile()) {
            ops_.setSpinValue(Ctl::SpinEdit1, 3);
            ops_.setSpinValue(Ctl::SpinEdit2, 10);
            ops_.setSpinValue(Ctl::SpinEdit3, 200);
            ops_.setText(Ctl::edAPIKey, QString());
            ops_.setText(Ctl::edAPIUrl, QString());
            SaveSettings();
        }
        LoadSettings();
    }
    ops_.setText(Ctl::NumRetrLeftLabel, QString::number(engine_.Snapshot().budgetLeft));
    ops_.acceptFileDrops();
    ops_.selectPage(0);
}

bool TForm1::FormCloseQuery() {
    if (engine_.Snapshot().working()) {
        ops_.showMessage(QStringLiteral("Stop process before close program"));
        return false;
    }
    if (runUnderWay()) {
        // The run goes on to its end first; the window closes once its boxes are closed.
        closePending_ = true;
        return false;
    }
    return true;
}

void TForm1::FormDestroy() {
    SaveSettings();
}

void TForm1::FormPaint() {
    if (!FTextIsInTheMemo)
        ops_.drawDropHint();
}
