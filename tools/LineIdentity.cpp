#include "UsefulTools.h"

quint64 LineIdentity(const QString& line) {
    // FNV-1a over the UTF-16 code units: the same number in every run and on every machine.
    quint64 hash = 14695981039346656037ull;
    for (const QChar c : TrimControl(LowerAZ(line))) {
        hash = (hash ^ (c.unicode() & 0xFF)) * 1099511628211ull;
        hash = (hash ^ (c.unicode() >> 8)) * 1099511628211ull;
    }
    return hash;
}
