#include "ProgressLine.h"

#include "Formatting.h"

#include <iterator>
#include <sys/ioctl.h>

bool ProgressLine::TermTakesEscapes(const QString& term) {
    return !term.isEmpty() && term != QStringLiteral("dumb");
}

void ProgressLine::show(const Counts& counts) {
    if (finished_ || (lastDraw_.isValid() && lastDraw_.elapsed() < RedrawIntervalMs))
        return;
    lastDraw_.start();
    // The last column stays free: a line that fills the row leaves some terminals on the next.
    const QString line = text(counts, columns() - 1);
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

int ProgressLine::columns() const {
    winsize size{};
    if (terminalFd_ >= 0 && ::ioctl(terminalFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 80;
}

QString ProgressLine::text(const Counts& counts, int width) {
    const QString pass =
        QStringLiteral("pass %1: %2/%3").arg(counts.pass).arg(counts.passDone).arg(counts.passAddresses);
    const QString addresses = counts.passAddresses == 1 ? QStringLiteral(" address, ") : QStringLiteral(" addresses, ");
    const QString verdicts =
        QStringLiteral("%1 valid, %2 invalid, %3 unknown").arg(counts.valid).arg(counts.invalid).arg(counts.unknown);
    QString rate;
    QString left;
    if (counts.passDone > 0 && counts.passMs > 0) {
        const double perSecond = counts.passDone * 1000.0 / double(counts.passMs);
        const int addressesLeft = qMax(0, counts.passAddresses - counts.passDone);
        rate = QStringLiteral(", %1/s").arg(perSecond, 0, 'f', 1);
        if (!counts.takesNoMoreLines)
            left = QStringLiteral(", %1 left")
                       .arg(FormatDuration(qint64(addressesLeft / perSecond * 1000), QLatin1Char(':')));
    }
    // From the whole line down to the pass's progress and the time left.
    const QString forms[] = {
        pass + addresses + verdicts + rate + left,
        pass + QStringLiteral(", ") + verdicts + left,
        pass + left,
    };
    for (const QString& form : forms)
        if (form.size() <= width)
            return form;
    return forms[std::size(forms) - 1].left(qMax(0, width));
}
