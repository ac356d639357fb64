#include "Formatting.h"
#include "Main.h"
#include "TextFile.h"
#include "WaitCursor.h"

#include <QLocale>

void TForm1::btnImportClick() {
    const std::optional<QString> path = ops_.chooseFileToOpen();
    if (!path) {
        ops_.setWaitCursor(false);
        return;
    }
    WaitCursor waitCursor(ops_);
    // Read first: a file that cannot be read leaves the list as it was.
    QStringList lines = ReadTextFileLines(*path);
    ops_.setLines(Ctl::memoAddrList, std::move(lines));
    const int count = ops_.lineCount(Ctl::memoAddrList);
    ops_.setText(Ctl::NumEmailsLabel, QString::number(count));
    FTextIsInTheMemo = true;
    ops_.announce(LinesText(count) + QStringLiteral(" loaded"));
}

void TForm1::btnClearClick() {
    ops_.clearLines(Ctl::memoAddrList);
    FTextIsInTheMemo = false;
}

void TForm1::WMDropFiles(const QStringList& paths) {
    if (paths.size() > 1) {
        ops_.showMessage(QStringLiteral("You can drop only one image file at a time!"));
        return;
    }
    if (paths.isEmpty())
        return;
    WaitCursor waitCursor(ops_);
    QStringList lines;
    try {
        lines = ReadTextFileLines(paths.first());
    } catch (const std::exception&) {
        return; // a drop that cannot be read is ignored without a message
    }
    ops_.appendLines(Ctl::memoAddrList, lines);
    FTextIsInTheMemo = true;
    const int count = ops_.lineCount(Ctl::memoAddrList);
    ops_.setText(Ctl::NumEmailsLabel, QString::number(count));
    ops_.announce(LinesText(int(lines.size())) +
                  QStringLiteral(" loaded, %1 in the list").arg(QLocale::system().toString(count)));
}
