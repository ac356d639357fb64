#pragma once

#include "RequestClient.h"

#include <QString>

// The quota request before a run: whether the service answers at apiUrl and knows the key, and
// whether a proxy on the way lets the request through. Gives empty text when it does, else what
// is wrong (a failing proxy named, with libcurl's words), without the key or a URL's password.
// It blocks its caller.
QString CheckService(const QString& apiUrl, const QString& apiKey, const ClientOptions& options);
// What to do about a service certificate that the client did not trust.
QString UntrustedCertificateHint();
