#pragma once

#include <QString>
#include <openssl/types.h>

// The certificates TLS connections are verified against. Each store is built once and then only
// read; every connection's SSL context takes its own reference, so nothing of a request lives in it.
// caFile empty = the system's trusted roots. Returns nullptr when nothing could be loaded.
X509_STORE* SharedTrustStore(const QString& caFile);
