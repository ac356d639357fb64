#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The warm connections of one run, shared by all its workers, so that a request goes out on a
// connection another worker left open and a new connection resumes a TLS session instead of a full
// key exchange. The connections live in the idle multi handles, each with the connection its last
// transfer used; a worker takes one for its transfer and gives it back, so one thread at a time
// uses a connection. Name lookups and TLS sessions are in libcurl shares. A request holds the pool
// (through ClientOptions) while it runs; the last one to let go closes what is left.
//
// A connection and a session carry the outcome of their TLS verification, so each trust store (as
// SharedTrustStore gives it) has its own multi handles and share, and plain http one more: nothing
// verified under one store is used under another. Safe to use from any thread.
class ConnectionPool {
public:
    // connectionLimit: the most connections kept, at least 1; a run keeps one per worker.
    explicit ConnectionPool(int connectionLimit);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void setConnectionLimit(int limit);
    // The share of the name lookups and TLS sessions under store (nullptr: plain http); nullptr
    // when libcurl gives none, and the request then does without.
    CURLSH* shareFor(const X509_STORE* store);

    // A multi handle to drive one transfer under store with, holding the connection of the last
    // transfer it drove, kept for a later request under the same store once it is given back (with
    // no transfer in it); at most the connection limit are kept. nullptr when libcurl gives none.
    CURLM* takeMulti(const X509_STORE* store);
    void giveBackMulti(const X509_STORE* store, CURLM* multi);

private:
    struct Share;
    std::atomic<int> limit_;
    std::mutex mutex_;
    std::map<const X509_STORE*, std::unique_ptr<Share>> shares_;
    std::map<const X509_STORE*, std::vector<CURLM*>> idleMultis_;
};

// How many TLS handshakes so far resumed a session (for benchmarks and tests).
long ResumedTlsHandshakes();
// Counts one resumed handshake; called by the client.
void CountResumedTlsHandshake();
