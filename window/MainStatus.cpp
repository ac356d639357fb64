#include "Formatting.h"
#include "Main.h"
#include "TimeSeparator.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>

void TForm1::Timer1Timer() {
    const RunSnapshot run = engine_.Snapshot();
    const qint64 elapsed = run.started.msecsTo(QDateTime::currentDateTime());
    const QChar separator = TimeSeparatorOf(QLocale::system().timeFormat(QLocale::ShortFormat));
    ops_.setText(Ctl::ElapsedTimeLabel, FormatElapsed(elapsed, separator));
    progressLine_.timeSeparator = separator;
    progressLine_.note(run);
    ops_.setText(Ctl::ProgressLine, progressLine_.text(steadyNowMs()));
}

qint64 TForm1::steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
