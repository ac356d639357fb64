#include "Formatting.h"
#include "Main.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>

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
    const RunSnapshot run = engine_.Snapshot();
    const qint64 elapsed = run.started.msecsTo(QDateTime::currentDateTime());
    const QChar separator = localeTimeSeparator();
    ops_.setText(Ctl::ElapsedTimeLabel, FormatElapsed(elapsed, separator));
    progressLine_.timeSeparator = separator;
    progressLine_.note(run);
    ops_.setText(Ctl::ProgressLine, progressLine_.text(steadyNowMs()));
}

qint64 TForm1::steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
