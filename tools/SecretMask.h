#pragma once

#include <QString>

// The text with every occurrence of the secret, as it stands and percent-encoded as in a request
// path, replaced by as many "*": a service or proxy that echoes the request must not carry the
// API key into a page, a file or a log. An empty secret masks nothing.
QString MaskSecret(QString text, const QString& secret);
