#pragma once

#include <QString>
#include <QStringView>

QString LowerAZ(QString text);         // only A-Z become a-z
QString TrimControl(QStringView text); // removes leading and trailing characters <= U+0020
// The result-file header derived from the address list's first line; empty text: no header.
QString ResultHeader(const QString& firstLine);
