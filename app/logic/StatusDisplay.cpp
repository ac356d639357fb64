#include "Main.h"
#include "UsefulTools.h"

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

void TForm1::AddStatus(const QString& text) {
    ops_.addLine(Ctl::memoStatus, QStringLiteral("MSG: ") + ShortenForStatusLog(text) + QLatin1Char('.'));
    if (FNTotal > 0)
        ops_.setProgressPosition(ProgressPercent(FNValid + FNInvalid + FNUnknown, FNTotal));
    ops_.pump();
}

void TForm1::RefreshChart() {
    ops_.showChart(FNValid, FNInvalid, FNUnknown);
}

void TForm1::Timer1Timer() {
    const qint64 elapsed = FDateTimeStart.msecsTo(QDateTime::currentDateTime());
    ops_.setText(Ctl::ElapsedTimeLabel, FormatElapsed(elapsed, localeTimeSeparator()));
}

void TLog::LogMsg(const QString& message) {
    TForm1* form = Form1;
    if (!form)
        return;
    // Shortened here, on the caller's thread, so the main thread neither copies nor lays out a huge line.
    form->Ops().queue([form, line = ShortenForStatusLog(message)] { form->Ops().addLine(Ctl::memoStatus, line); });
}
