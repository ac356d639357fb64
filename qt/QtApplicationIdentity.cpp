/*
 * Sets static QGuiApplication properties, so the function needs no application object passed in.
 */
#include "QtApplicationIdentity.h"

#include <QGuiApplication>

void SetApplicationIdentity() {
    QGuiApplication::setApplicationName(QStringLiteral("Tessaline"));
    QGuiApplication::setDesktopFileName(QStringLiteral(RAVELMONT_APP_ID));
}
