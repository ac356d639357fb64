#include "TextRules.h"

QString LowerAZ(QString text) {
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    char16_t* const end = c + text.size();
    for (; c != end; ++c) {
        if (*c >= u'A' && *c <= u'Z')
            *c = char16_t(*c + (u'a' - u'A'));
    }
    return text;
}

QString TrimControl(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString ResultHeader(const QString& firstLine) {
    static const QString marker = QStringLiteral(",email,");
    // Lower-casing first lets any casing match: "Name,EMAIL,Age" ends as
    // "name,Email,StatusCode,age".
    const QString lower = LowerAZ(firstLine);
    // The marker needs a comma on both sides, so a line starting with "email," yields no header.
    if (!lower.contains(marker))
        return {};
    return TrimControl(lower).replace(marker, QStringLiteral(",Email,StatusCode,"));
}
