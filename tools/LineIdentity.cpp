#include "LineIdentity.h"

quint64 LineIdentity(QStringView line) {
    // The line as TrimControl(LowerAZ(line)) gives it, read in place: a million lines are hashed
    // at --resume's start-up, and a copy of each would cost more than the hash.
    QStringView text = line;
    while (!text.isEmpty() && text.front().unicode() <= u' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back().unicode() <= u' ')
        text.chop(1);
    // FNV-1a over the UTF-16 code units: the same number in every run and on every machine.
    quint64 hash = 14695981039346656037ull;
    for (const QChar c : text) {
        char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit + (u'a' - u'A'));
        hash = (hash ^ (unit & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (unit >> 8)) * 1099511628211ull;
    }
    return hash;
}
