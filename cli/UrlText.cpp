#include "UrlText.h"

#include <QUrl>

namespace {

// Where the authority of the URL starting at begin (after "scheme://", or at a proxy without a
// scheme) ends: at the path, the query, the fragment, a blank or the end.
qsizetype authorityEnd(const QString& text, qsizetype begin) {
    qsizetype end = begin;
    while (end < text.size()) {
        const QChar c = text.at(end);
        if (c == u'/' || c == u'?' || c == u'#' || c.isSpace())
            break;
        ++end;
    }
    return end;
}

// Hides the user information of the authority in text[begin, end), if it has one.
QString hideIn(const QString& text, qsizetype begin, qsizetype end) {
    const QStringView authority = QStringView(text).sliced(begin, end - begin);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at < 0)
        return text;
    const QStringView userInfo = authority.first(at);
    const qsizetype colon = userInfo.indexOf(u':');
    const QString shown =
        colon < 0 ? QStringLiteral("***") : QString(userInfo.first(colon).toString() + QStringLiteral(":***"));
    return text.left(begin) + shown + text.mid(begin + at);
}

bool hasHost(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

bool IsServiceUrl(const QString& text) {
    const QString scheme = text.section(QStringLiteral("://"), 0, 0).toLower();
    return text.contains(QStringLiteral("://")) && (scheme == u"http" || scheme == u"https") && hasHost(text);
}

bool IsProxyUrl(const QString& text) {
    if (!text.contains(QStringLiteral("://")))
        return hasHost(QStringLiteral("http://") + text);
    const QString scheme = text.section(QStringLiteral("://"), 0, 0).toLower();
    return (scheme == u"http" || scheme == u"https" || scheme == u"socks5" || scheme == u"socks5h") && hasHost(text);
}

QString HideUserInfo(const QString& url) {
    const qsizetype separator = url.indexOf(QStringLiteral("://"));
    const qsizetype begin = separator < 0 ? 0 : separator + 3;
    // A password holding "/", "?" or "#" unencoded ends the authority before its "@": in a URL
    // that does not parse, the user information reaches up to the last "@". One of digits up to
    // there even makes the URL parse, the user name taken for a host and the digits for its port.
    const qsizetype end = authorityEnd(url, begin);
    const bool cut = !hasHost(separator < 0 ? QStringLiteral("http://") + url : url) ||
                     QStringView(url).sliced(begin, end - begin).contains(u':');
    const qsizetype lastAt = url.lastIndexOf(u'@');
    if (cut && lastAt > begin && !url.sliced(begin, lastAt - begin).contains(u' '))
        return hideIn(url, begin, lastAt + 1);
    return hideIn(url, begin, end);
}

QString HideUserInfoInText(const QString& text) {
    QString shown = text;
    qsizetype from = 0;
    for (qsizetype separator; (separator = shown.indexOf(QStringLiteral("://"), from)) >= 0;) {
        const qsizetype begin = separator + 3;
        shown = hideIn(shown, begin, authorityEnd(shown, begin));
        from = begin;
    }
    return shown;
}
