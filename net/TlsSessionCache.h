#pragma once

#include <QString>
#include <curl/curl.h>

// TLS sessions kept across the program's connections, so that a fresh connection to a server seen
// before resumes its session instead of a full key exchange. libcurl keys each session by host
// name and port, and a connection still verifies the host name against the session's certificate.
// A session carries the outcome of the chain's verification, so each trust store has a cache of its
// own (caFile as for SharedTrustStore): a session verified against one store is never offered under
// another. Safe to use from any thread; nullptr when libcurl gives no share handle.
CURLSH* SharedTlsSessions(const QString& caFile);

// How many TLS handshakes so far resumed a cached session (for benchmarks and tests).
long ResumedTlsHandshakes();
// Counts one resumed handshake; called by the client.
void CountResumedTlsHandshake();
