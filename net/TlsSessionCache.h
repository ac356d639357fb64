#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

// TLS sessions kept across the program's connections, so that a fresh connection to a server seen
// before resumes its session instead of a full key exchange. libcurl keys each session by host
// name and port, and a connection still verifies the host name against the session's certificate.
// A session carries the outcome of the chain's verification, so each trust store (as
// SharedTrustStore gives it) has a cache of its own: a session verified against one store is never
// offered under another. Safe to use from any thread; nullptr when libcurl gives no share handle.
CURLSH* SharedTlsSessions(const X509_STORE* store);

// How many TLS handshakes so far resumed a cached session (for benchmarks and tests).
long ResumedTlsHandshakes();
// Counts one resumed handshake; called by the client.
void CountResumedTlsHandshake();
