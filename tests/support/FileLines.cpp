/*
 * Splits only on CR LF pairs: "a\nb\r\nc" gives two lines, "a\nb" and "c".
 */
#include "FileLines.h"

#include <QFile>

QStringList FileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
