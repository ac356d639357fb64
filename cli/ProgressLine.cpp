#include "ProgressLine.h"

#include "UsefulTools.h"

void ProgressLine::show(const Counts& counts) {
    if (lastDraw_.isValid() && lastDraw_.elapsed() < 200)
        return;
    lastDraw_.start();
    // Carriage return, the line, then erase what an earlier, longer line left to its right.
    terminal_.writeText(QLatin1Char('\r') + text(counts) + QStringLiteral("\x1b[K"));
    shown_ = true;
}

void ProgressLine::clear() {
    if (!shown_)
        return;
    terminal_.write("\r\x1b[K");
    shown_ = false;
    lastDraw_.invalidate(); // the next show() draws at once
}

QString ProgressLine::text(const Counts& counts) {
    QString line = QStringLiteral("pass %1: %2/%3 addresses, %4 valid, %5 invalid, %6 unknown")
                       .arg(counts.pass)
                       .arg(counts.passDone)
                       .arg(counts.passAddresses)
                       .arg(counts.valid)
                       .arg(counts.invalid)
                       .arg(counts.unknown);
    if (counts.passDone > 0 && counts.passMs > 0) {
        const double perSecond = counts.passDone * 1000.0 / double(counts.passMs);
        const int left = qMax(0, counts.passAddresses - counts.passDone);
        line += QStringLiteral(", %1/s, %2 left")
                    .arg(perSecond, 0, 'f', 1)
                    .arg(FormatElapsed(qint64(left / perSecond * 1000), QLatin1Char(':')));
    }
    return line;
}
