#include "Formatting.h"

#include <QLocale>

#include <cmath>
#include <limits>

int ProgressPercent(int done, int total) {
    // Divide first, multiply second, as the figures shown to the user are defined that way.
    const double percent = double(done) / double(total) * 100.0;
    // rint rounds half to even in the default rounding mode.
    const double rounded = std::rint(percent);
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(rounded);
}

QString FormatElapsed(qint64 milliseconds, QChar timeSeparator) {
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    return FormatDuration(milliseconds % msPerDay, timeSeparator);
}

QString FormatDuration(qint64 milliseconds, QChar timeSeparator) {
    const qint64 seconds = (milliseconds < 0 ? 0 : milliseconds) / 1000;
    return QString::number(seconds / 3600) + timeSeparator +
           QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')) + timeSeparator +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString LinesText(int lines) {
    if (lines == 1)
        return QStringLiteral("1 line");
    return QLocale::system().toString(lines) + QStringLiteral(" lines");
}

QString FormatSecondsHashDotHash(qint64 milliseconds, QChar decimalSeparator) {
    // Tenths of a second, halves away from zero, in exact integer arithmetic.
    const bool negative = milliseconds < 0;
    const quint64 magnitude = negative ? 0 - quint64(milliseconds) : quint64(milliseconds);
    const quint64 tenths = (magnitude + 50) / 100;
    if (tenths == 0)
        return {};
    QString text;
    if (negative)
        text += QLatin1Char('-');
    if (tenths >= 10)
        text += QString::number(tenths / 10);
    if (tenths % 10 != 0)
        text += decimalSeparator + QString::number(tenths % 10);
    return text;
}

QString CountOf(qint64 count, QStringView one, QStringView many) {
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}
