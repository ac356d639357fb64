#include "Formatting.h"
#include "Main.h"

#include <QLocale>

namespace {

// The first character of the locale's short time format that is neither a letter nor a blank.
QChar localeTimeSeparator() {
    for (QChar c : QLocale::system().timeFormat(QLocale::ShortFormat))
        if (!c.isLetter() && c != QLatin1Char(' '))
            return c;
    return QLatin1Char(':');
}

} // namespace

void TForm1::Timer1Timer() {
    const qint64 elapsed = engine_.Snapshot().started.msecsTo(QDateTime::currentDateTime());
    ops_.setText(Ctl::ElapsedTimeLabel, FormatElapsed(elapsed, localeTimeSeparator()));
}
