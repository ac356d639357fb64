#include "QuotaText.h"

#include "IntegerText.h"

namespace {

bool IsWhite(QChar c) {
    return c.unicode() >= 0x0001 && c.unicode() <= 0x0020;
}

qsizetype SkipWhite(QStringView text, qsizetype i) {
    while (i < text.size() && IsWhite(text[i]))
        ++i;
    return i;
}

// Reads the quoted item that starts at text[i] (the opening quote); returns the position after
// the closing quote, or the end of the text when the quote is never closed.
qsizetype ReadQuotedItem(QStringView text, qsizetype i, QChar quote, QString& item) {
    ++i;
    while (i < text.size()) {
        const qsizetype close = text.indexOf(quote, i);
        if (close < 0)
            break;
        item += text.sliced(i, close - i);
        if (close + 1 < text.size() && text[close + 1] == quote) {
            item += quote; // two quotes in a row stand for one
            i = close + 2;
            continue;
        }
        return close + 1;
    }
    item += text.sliced(i);
    return text.size();
}

} // namespace

QStringList SplitItems(QStringView text, QChar delimiter, QChar quote) {
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = SkipWhite(text, 0);
    while (i < n) {
        QString item;
        if (text[i] == quote) {
            i = ReadQuotedItem(text, i, quote, item);
        } else {
            const qsizetype begin = i;
            while (i < n && !IsWhite(text[i]) && text[i] != delimiter)
                ++i;
            item = text.sliced(begin, i - begin).toString();
        }
        items.append(item);
        i = SkipWhite(text, i);
        if (i < n && text[i] == delimiter) {
            if (i == n - 1)
                items.append(QString());
            i = SkipWhite(text, i + 1);
        }
    }
    return items;
}

std::optional<int> ReadQuota(QStringView body) {
    const QStringList items = SplitItems(body, QLatin1Char(':'), QLatin1Char('"'));
    if (items.size() < 2)
        return std::nullopt;
    const QString& item = items[1];
    const qsizetype comma = item.indexOf(QLatin1Char(','));
    // Without a comma there is no quota text, which reads as the default.
    const QStringView quotaText = comma < 0 ? QStringView() : QStringView(item).first(comma);
    return ReadIntegerDef(quotaText, 0);
}
