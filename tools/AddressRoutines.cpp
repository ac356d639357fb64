#include "AddressRoutines.h"

#include "TextRules.h"

#include <optional>

namespace {

constexpr char16_t Blank = u' ';

constexpr bool IsSeparator(char16_t c) {
    switch (c) {
    case u'#':
    case u';':
    case u':':
    case u',':
    case u'(':
    case u')':
    case u'\'':
    case u'"':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

constexpr bool IsAllowed(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
           c == u'_';
}

constexpr bool IsBlank(char16_t c) {
    return c == Blank;
}

constexpr bool IsBlankOrSeparator(char16_t c) {
    return c == Blank || IsSeparator(c);
}

// The word around the text's first "@": from the character after the blank before it to the one
// before the blank after it, blanks being what ends() says; nothing without an "@".
std::optional<QStringView> WordAroundAt(QStringView text, bool (*ends)(char16_t)) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const char16_t* const units = text.utf16();
    qsizetype begin = at;
    while (begin > 0 && !ends(units[begin - 1]))
        --begin;
    qsizetype end = at + 1;
    while (end < text.size() && !ends(units[end]))
        ++end;
    return text.sliced(begin, end - begin);
}

} // namespace

QString CleanAddressLine(const QString& line) {
    QString cleaned = line;
    // One detach for the whole line; every character keeps its place.
    char16_t* c = reinterpret_cast<char16_t*>(cleaned.data());
    char16_t* const end = c + cleaned.size();
    for (; c != end; ++c) {
        if (IsSeparator(*c))
            *c = Blank;
        else if (*c >= u'A' && *c <= u'Z')
            *c = char16_t(*c + (u'a' - u'A'));
    }
    return cleaned;
}

QString ExtractAddress(const QString& cleanedLine) {
    const std::optional<QStringView> word = WordAroundAt(cleanedLine, IsBlank);
    return word ? word->toString() : QString();
}

bool HasOnlyAllowedChars(QStringView text) {
    for (const QChar c : text) {
        if (!IsAllowed(c.unicode()))
            return false;
    }
    return true;
}

bool CheckEmailSyntax(QStringView candidate) {
    if (candidate.contains(u"..", Qt::CaseSensitive))
        return false;
    const qsizetype at = candidate.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    const QStringView local = candidate.first(at);
    const QStringView domain = candidate.sliced(at + 1);
    // Five characters is the shortest domain accepted: "a.com" passes, "a.co" does not.
    if (local.isEmpty() || domain.size() < 5)
        return false;
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    // At least two characters must follow the domain's first dot; later dots are not looked at.
    if (dot < 0 || domain.size() - dot - 1 < 2)
        return false;
    // The split was at the first '@', so a second one lands in the domain and is refused here.
    return HasOnlyAllowedChars(local) && HasOnlyAllowedChars(domain);
}

QString WellFormedAddress(const QString& line) {
    // ExtractAddress(CleanAddressLine(line)), found in place: only the address of a line that holds
    // one is copied (--resume looks at millions of lines). The lowering changes no verdict of
    // CheckEmailSyntax, so it waits for the copy.
    const std::optional<QStringView> address = WordAroundAt(line, IsBlankOrSeparator);
    return address && CheckEmailSyntax(*address) ? LowerAZ(address->toString()) : QString();
}

int CountAddresses(const QStringList& lines) {
    int count = 0;
    for (const QString& line : lines)
        if (!WellFormedAddress(line).isEmpty())
            ++count;
    return count;
}
