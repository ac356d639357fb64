#pragma once

#include <QString>
#include <QStringView>

// Text from the service made one field of a result line, whatever it holds: control characters
// become blanks, a leading formula character (= + - @, after blanks) gets a "'" in front, and a
// field with a comma or a double quote is quoted with its quotes doubled. "250" stays "250".
QString CsvSafeField(QStringView text);
// Text from outside made safe for a log line: C0 controls and DEL (and with alsoC1, as a terminal
// needs, U+0080 to U+009F) become blanks, so it can neither start a line of its own nor drive a
// terminal.
QString BlankControls(QStringView text, bool alsoC1 = false);
