#include "SecretMask.h"

#include <QUrl>

namespace {

void maskAll(QString& text, const QString& secret) {
    if (secret.isEmpty())
        return;
    const QString stars(secret.size(), QLatin1Char('*'));
    text.replace(secret, stars);
}

} // namespace

QString MaskSecret(QString text, const QString& secret) {
    if (secret.isEmpty())
        return text;
    // The encoded form first: it may hold the plain one (a key of unreserved characters only is
    // both, and is masked once).
    maskAll(text, QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    maskAll(text, secret);
    return text;
}
