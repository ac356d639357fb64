#pragma once

#include <QString>
#include <QStringList>

// The lines of a UTF-8 file that ends its lines with CR LF, as the result files do; empty lines
// are left out, and a missing file has no lines.
QStringList FileLines(const QString& path);
