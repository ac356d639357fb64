#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// done / total * 100 in double precision, rounded half to even, saturated to the int range.
// The caller handles total <= 0.
int ProgressPercent(int done, int total);
// "h:mm:ss" with the given separator; whole days are dropped, a negative time shows as 0:00:00.
QString FormatElapsed(qint64 milliseconds, QChar timeSeparator);
// The same with every hour kept: "27:46:40" (a run, or the time a pass has left).
QString FormatDuration(qint64 milliseconds, QChar timeSeparator);
// A count of lines in words, with the system locale's digits: "1 line", "2,000 lines".
QString LinesText(int lines);
// Seconds with the pattern "#.#": 1500 -> "1.5", 2000 -> "2", 500 -> ".5", 1250 -> "1.3",
// under 50 -> "".
QString FormatSecondsHashDotHash(qint64 milliseconds, QChar decimalSeparator);
// The count and its noun, in the singular for exactly one: "1 address", "2 addresses".
QString CountOf(qint64 count, QStringView one, QStringView many);
