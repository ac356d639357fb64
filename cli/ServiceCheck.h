#pragma once

#include "RequestClient.h"

#include <QString>
#include <functional>

// The quota request before a run: whether the service answers at apiUrl and knows the key, and
// whether a proxy on the way lets the request through. Gives empty text when it does, else what
// is wrong (a failing proxy named, with libcurl's words), without the key or a URL's password.
// The request runs on a helper thread while the caller pumps its events, so a stop signal is
// heard meanwhile.
// What to do about a service certificate that the client did not trust.
QString UntrustedCertificateHint();

QString CheckService(const QString& apiUrl, const QString& apiKey, const ClientOptions& options,
                     const std::function<void()>& pump);
