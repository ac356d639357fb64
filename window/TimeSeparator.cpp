#include "TimeSeparator.h"

QChar TimeSeparatorOf(const QString& timeFormat) {
    bool quoted = false;
    for (qsizetype i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != u'h' && c != u'H'))
            continue;
        while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == c)
            ++i;
        const QChar after = i + 1 < timeFormat.size() ? timeFormat.at(i + 1) : QChar(u' ');
        const bool separates = after.isPunct() || after.isSymbol();
        return separates && after != u'\'' ? after : QChar(u':');
    }
    return u':';
}
