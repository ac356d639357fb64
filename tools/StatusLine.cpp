#include "UsefulTools.h"

QString ShortenForStatusLog(const QString& line) {
    if (line.size() <= StatusLineLimit)
        return line;
    qsizetype keep = StatusLineLimit;
    // Never cut a character that takes two code units in half.
    if (line.at(keep - 1).isHighSurrogate())
        --keep;
    return line.left(keep) + QStringLiteral("\u2026 [%1 more characters]").arg(line.size() - keep);
}
