#include "ProgressLine.h"

#include "Formatting.h"

bool ProgressLine::TermTakesEscapes(const QString& term) {
    return !term.isEmpty() && term != QStringLiteral("dumb");
}

void ProgressLine::show(const Counts& counts) {
    if (finished_ || (lastDraw_.isValid() && lastDraw_.elapsed() < RedrawIntervalMs))
        return;
    lastDraw_.start();
    const QString line = text(counts);
    // Carriage return and the line, then what an earlier, longer line left to its right erased:
    // with an escape sequence, or overwritten with blanks.
    QString drawn = QLatin1Char('\r') + line;
    if (escapes_)
        drawn += QStringLiteral("\x1b[K");
    else if (shownLength_ > line.size())
        drawn += QString(shownLength_ - line.size(), QLatin1Char(' ')) + QLatin1Char('\r') + line;
    terminal_.writeText(drawn);
    shownLength_ = line.size();
}

void ProgressLine::wipe() {
    if (shownLength_ == 0)
        return;
    if (escapes_)
        terminal_.write("\r\x1b[K");
    else
        terminal_.writeText(QLatin1Char('\r') + QString(shownLength_, QLatin1Char(' ')) + QLatin1Char('\r'));
    shownLength_ = 0;
}

void ProgressLine::writeAbove(const QString& text) {
    wipe();
    terminal_.writeText(text);
}

void ProgressLine::finish(const QString& text) {
    writeAbove(text);
    finished_ = true;
}

QString ProgressLine::text(const Counts& counts) {
    QString line = QStringLiteral("pass %1: %2/%3, %4 valid, %5 invalid, %6 unknown")
                       .arg(counts.pass)
                       .arg(counts.passDone)
                       .arg(CountOf(counts.passAddresses, u"address", u"addresses"))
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
