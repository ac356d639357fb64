#pragma once

#include <QByteArray>
#include <QString>

// The text of an answer body: decoded by the charset its Content-Type names (any charset the
// system knows), otherwise one byte per character (ISO 8859-1).
QString DecodeResponseBody(const QByteArray& body, const QByteArray& contentType);
