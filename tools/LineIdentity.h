#pragma once

#include <QStringView>

// What tells a list line from the others across runs: a 64-bit hash of the line trimmed and
// lower-cased (TrimControl(LowerAZ(line))), as its result lines are made from it.
quint64 LineIdentity(QStringView line);
