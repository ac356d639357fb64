#include "StatusLine.h"

#include "Formatting.h"

qsizetype ShownLength(const QString& line) {
    if (line.size() <= StatusLineLimit)
        return line.size();
    // Never cut a character that takes two code units in half.
    return line.at(StatusLineLimit - 1).isHighSurrogate() ? StatusLineLimit - 1 : StatusLineLimit;
}

QString ShortenForStatusLog(const QString& line) {
    const qsizetype keep = ShownLength(line);
    if (keep == line.size())
        return line;
    return line.left(keep) +
           QStringLiteral("\u2026 [%1]").arg(CountOf(line.size() - keep, u"more character", u"more characters"));
}
