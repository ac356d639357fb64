#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Texts are UTF-16 and positions count code units. Only U+0020 is a blank and only A-Z are
// lower-cased. They allocate at most once per call: they run once per line of very long lists.

// Turns # ; : , ( ) ' " < > into blanks and A-Z into a-z; the result has the line's length.
QString CleanAddressLine(const QString& line);
// The blank-delimited token around the first "@" (local part + "@" + domain part), or empty text
// when there is no "@".
QString ExtractAddress(const QString& cleanedLine);
// The strict syntax test of a candidate; never true for the empty text.
bool CheckEmailSyntax(QStringView candidate);
// True when every character is one of - . 0-9 A-Z _ a-z (also for the empty text).
bool HasOnlyAllowedChars(QStringView text);
// The address a list line yields as the launcher picks it out (cleaned, extracted, checked), or
// empty text when the line holds no well-formed address.
QString WellFormedAddress(const QString& line);
// The lines that hold a well-formed address, as the launcher picks them out.
int CountAddresses(const QStringList& lines);
