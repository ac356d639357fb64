#include "IntegerText.h"

#include <limits>

namespace {

// 99 is above either base, so the caller's single digit >= base test also rejects characters that
// are no digit at all.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return 99;
}

} // namespace

std::optional<int> TryReadInteger(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix: "-$10" and "-0x10" both give -16.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        i += 1;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the blanks, sign and prefix, as in "", "-" or "0x".
    if (i == n)
        return std::nullopt;
    // Accumulate the magnitude in 64 bits; stop as soon as it leaves the 32-bit range.
    const qint64 limit = negative ? -qint64(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i].unicode());
        if (digit >= base)
            return std::nullopt;
        // Cannot overflow: magnitude is at most 2^31 before this step.
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return int(negative ? -magnitude : magnitude);
}

int ReadIntegerDef(QStringView text, int defaultValue) {
    return TryReadInteger(text).value_or(defaultValue);
}

// A range of 0 to 0 means no limits, so the value passes unchanged.
int ClampToRange(int value, int minimum, int maximum) {
    if (minimum == 0 && maximum == 0)
        return value;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

// For 1 to 100, "250" gives 100 and "abc" gives 1.
int SpinBoxValue(QStringView text, int minimum, int maximum) {
    const std::optional<int> value = TryReadInteger(text);
    return value ? ClampToRange(*value, minimum, maximum) : minimum;
}
