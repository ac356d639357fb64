#include "ResultField.h"

namespace {

// Spreadsheets read a cell that starts with one of these as a formula.
bool StartsFormula(char16_t c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

bool IsControl(char16_t c) {
    return c < u' ' || c == u'\x7F';
}

bool IsC1Control(char16_t c) {
    return c >= u'\x80' && c <= u'\x9F';
}

} // namespace

QString BlankControls(QStringView text, bool alsoC1) {
    QString blanked = text.toString();
    for (QChar& c : blanked)
        if (IsControl(c.unicode()) || (alsoC1 && IsC1Control(c.unicode())))
            c = QLatin1Char(' ');
    return blanked;
}

QString CsvSafeField(QStringView text) {
    QString field;
    field.reserve(text.size() + 3);
    bool needsQuotes = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (IsControl(u)) {
            field += QLatin1Char(' ');
            continue;
        }
        needsQuotes = needsQuotes || u == u',' || u == u'"';
        field += c;
    }
    // Blanks do not keep a spreadsheet from reading a formula, so the first other character counts.
    qsizetype first = 0;
    while (first < field.size() && field[first] == QLatin1Char(' '))
        ++first;
    if (first < field.size() && StartsFormula(field[first].unicode()))
        field.prepend(QLatin1Char('\''));
    if (!needsQuotes)
        return field;
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}
