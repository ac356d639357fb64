#include "ConnectionPool.h"
#include "FailureClassification.h"
#include "RequestClient.h"
#include "ResponseText.h"
#include "RetryAfter.h"
#include "SocketTally.h"
#include "TrustStore.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl reads a connect time-out of 0 as its built-in 300 s, so "no limit" becomes about 24 days.
constexpr long unlimitedConnectMs = std::numeric_limits<int>::max();
// Longest single wait when no read deadline is near; libcurl's own timers shorten it further.
constexpr int idlePollMs = 1000;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using ListPtr = std::unique_ptr<curl_slist, ListFree>;

// libcurl refused a handle, a list or a step of driving the transfer: the client itself ran out
// of something (memory, most likely), whatever the server did.
class ClientResourceError : public std::runtime_error {
public:
    ClientResourceError(const char* call, const char* reason)
        : std::runtime_error(std::string("libcurl's ") + call + " failed: " + reason) {}
};

// The multi handle that drives one transfer: the pool's when there is one, else its own; given
// back on every way out.
class MultiHandle {
public:
    MultiHandle(ConnectionPool* pool, const X509_STORE* store)
        : pool_(pool), store_(store), multi_(pool ? pool->takeMulti(store) : curl_multi_init()) {
        if (!multi_)
            throw ClientResourceError("curl_multi_init", "no handle (out of memory)");
    }
    ~MultiHandle() {
        if (pool_)
            pool_->giveBackMulti(store_, multi_);
        else
            curl_multi_cleanup(multi_);
    }
    MultiHandle(const MultiHandle&) = delete;
    MultiHandle& operator=(const MultiHandle&) = delete;
    CURLM* get() const { return multi_; }

private:
    ConnectionPool* pool_;
    const X509_STORE* store_;
    CURLM* multi_;
};

// The easy handle joined to its multi handle; leaves it again on every way out.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (const CURLMcode code = curl_multi_add_handle(multi_, easy_); code != CURLM_OK)
            throw ClientResourceError("curl_multi_add_handle", curl_multi_strerror(code));
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

// What the callbacks collect during one transfer.
struct Received {
    QByteArray body;
    QByteArray statusLine; // the last one seen, without its line end
    QByteArray retryAfter; // the value of its Retry-After header, if any
    bool headersEnded = false;
    std::int64_t answerBytes = 0; // header and body bytes so far
    int socketOpenError = 0;      // errno of the last socket() when it failed, else 0
    Clock::time_point lastData = Clock::now();
    SocketTally arrived;           // bytes the connection's sockets received
    std::exception_ptr failure;    // thrown inside a callback; libcurl is C and must not see it
    CURL* easy = nullptr;          // the transfer's handle
    bool tls = false;              // the transfer runs over TLS
    bool openedConnection = false; // it opened a connection of its own rather than one left open
};

// Counts bytes of the answer; false once it has grown past the largest answer taken.
bool withinBound(Received& received, size_t length) {
    received.answerBytes += std::int64_t(length);
    return received.answerBytes <= MaxAnswerBytes;
}

// Counts the connection's handshake when it resumed a cached session; asked while the connection
// is still open.
void countResumedSession(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
        info->backend == CURLSSLBACKEND_OPENSSL && info->internals &&
        SSL_session_reused(static_cast<SSL*>(info->internals)) == 1)
        CountResumedTlsHandshake();
}

// Hands one piece of the answer to take, counted against the bound; an exception is kept for after
// the transfer. Callbacks that return less than they were given end the transfer.
template <typename Take> size_t receive(void* user, size_t size, size_t count, Take take) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    if (!withinBound(*received, length))
        return 0;
    try {
        received->lastData = Clock::now();
        take(*received, length);
    } catch (...) {
        received->failure = std::current_exception();
        return 0;
    }
    return length;
}

// A failure status is all an answer says once its headers have ended.
bool failureStatusKnown(const Received& received) {
    long status = 0;
    return received.headersEnded && curl_easy_getinfo(received.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           IsFailureStatus(status);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    const size_t taken = receive(user, size, count, [data](Received& received, size_t length) {
        QByteArray line(data, qsizetype(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            if (received.tls && received.openedConnection && received.statusLine.isEmpty())
                countResumedSession(received.easy);
            received.statusLine = line;
            received.retryAfter.clear();
            received.headersEnded = false;
        } else if (line.isEmpty()) {
            received.headersEnded = true;
        } else if (line.size() > 12 && line.first(12).compare("Retry-After:", Qt::CaseInsensitive) == 0) {
            received.retryAfter = line.mid(12).trimmed();
        }
    });
    // Its body, however large or slow, is not read: ending the transfer here keeps a server from
    // turning a status failure into a size or time failure.
    return failureStatusKnown(*static_cast<Received*>(user)) ? 0 : taken;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    return receive(user, size, count,
                   [data](Received& received, size_t length) { received.body.append(data, qsizetype(length)); });
}

// Opens the connection's socket as libcurl would, but keeps the reason when that fails: libcurl
// reports no errno for it, and "too many open files" must not read as a refused connection.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    static_cast<Received*>(user)->socketOpenError = socket == CURL_SOCKET_BAD ? errno : 0;
    return socket;
}

int onSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        try {
            static_cast<Received*>(user)->arrived.watch(socket, true);
            static_cast<Received*>(user)->openedConnection = true;
            SocketTally::opened(socket);
        } catch (...) {
            static_cast<Received*>(user)->failure = std::current_exception();
            return CURL_SOCKOPT_ERROR;
        }
    }
    return CURL_SOCKOPT_OK;
}

// A connection another request left open was opened by none of this one's callbacks: its socket is
// found by its ports, and counted from now on. Over TLS too: libcurl puts a BIO of its own under
// the session, so the session names no socket.
void watchReusedConnection(CURL* easy, Received& received) {
    // One this request opened is watched already: the search through every open socket is spared.
    if (received.openedConnection)
        return;
    long localPort = 0;
    long remotePort = 0;
    if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort) == CURLE_OK &&
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remotePort) == CURLE_OK && localPort > 0)
        if (const curl_socket_t socket = SocketTally::openSocketWithPorts(localPort, remotePort);
            socket != CURL_SOCKET_BAD)
            received.arrived.watch(socket, false);
}

CURLcode onSslContext(CURL*, void* sslContext, void* store) {
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    // Takes a reference: the store is shared read-only by every connection.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

// Connecting, through a proxy and TLS too, is over once the request can go out. libcurl counts
// no connect time for a connection another request left open, so that time cannot tell.
bool connectPhaseOver(CURL* easy) {
    curl_off_t micros = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &micros);
    return micros > 0;
}

// The certificates a request over TLS is verified against; nullptr for plain http.
X509_STORE* trustStoreOf(const HttpRequest& request, bool tls) {
    if (!tls)
        return nullptr;
    const ClientOptions& options = request.options;
    return SharedTrustStore(options.extraCaFile.isEmpty() ? TrustPathsFor(options.caFile, options.caPath)
                                                          : TrustPaths{options.extraCaFile, QString()});
}

void configure(CURL* easy, const HttpRequest& request, const QByteArray& url, bool tls, X509_STORE* store,
               curl_slist* headers, Received& received, char* errorBuffer) {
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    ConnectionPool* const pool = request.options.pool.get();
    // Without a pool the connection ends with its handle.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, pool ? 0L : 1L);
    // A connection idle for a second or more is not taken again: a server that closed it over TLS
    // leaves its close_notify waiting, which libcurl takes for a live connection, and each such
    // connection would cost one of libcurl's few retries of the request.
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     request.connectTimeoutMs > 0 ? long(request.connectTimeoutMs) : unlimitedConnectMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &received);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &received);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, SocketTally::closeSocket);
    if (!request.options.proxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, request.options.proxy.toUtf8().constData()); // libcurl copies it
    if (tls) {
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The shared store replaces libcurl's own loading of the CA bundle for every connection.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
    }
    if (pool)
        if (CURLSH* share = pool->shareFor(store))
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
}

// Drives the transfer until it ends, no data came for the read time-out, or the attempt outlasted
// its whole-duration bound.
TransferEnd drive(CURLM* multi, CURL* easy, const HttpRequest& request, Received& received) {
    const int readTimeoutMs = request.readTimeoutMs;
    const auto readLimit = std::chrono::milliseconds(readTimeoutMs);
    const std::int64_t attemptLimitMs = AttemptLimitMs(readTimeoutMs, request.options.shortestAttemptLimitMs);
    std::optional<Clock::time_point> attemptDeadline;
    if (attemptLimitMs > 0)
        attemptDeadline = Clock::now() + std::chrono::milliseconds(attemptLimitMs);
    bool connected = false;
    std::uint64_t arrived = 0;
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK)
            throw ClientResourceError("curl_multi_perform", curl_multi_strerror(code));
        if (running == 0)
            return TransferEnd::Finished;
        if (!connected && connectPhaseOver(easy)) {
            connected = true;
            watchReusedConnection(easy, received);
            received.lastData = Clock::now(); // the read deadline starts once connecting is over
        }
        if (connected) {
            const std::uint64_t now = received.arrived.total();
            if (now != arrived) {
                arrived = now;
                received.lastData = Clock::now();
            }
        }
        const auto now = Clock::now();
        auto wakeAt = now + std::chrono::milliseconds(idlePollMs);
        if (connected && readTimeoutMs > 0) {
            const auto readDeadline = received.lastData + readLimit;
            if (readDeadline <= now)
                return TransferEnd::ReadTimeOut;
            wakeAt = std::min(wakeAt, readDeadline);
        }
        if (attemptDeadline) {
            if (*attemptDeadline <= now)
                return TransferEnd::AttemptTimeOut;
            wakeAt = std::min(wakeAt, *attemptDeadline);
        }
        const int waitMs = int(std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count());
        if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, waitMs, nullptr); code != CURLM_OK)
            throw ClientResourceError("curl_multi_poll", curl_multi_strerror(code));
    }
}

HttpResult attempt(const HttpRequest& request) {
    TransferFacts facts;
    facts.tls = request.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (facts.tls && !(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL)) {
        facts.tlsMissing = true;
        return ClassifyTransfer(facts);
    }
    Received received;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    ListPtr headers;
    for (const auto& [name, value] : request.headers) {
        // Appending to a list returns its unchanged head; only the first call starts one.
        curl_slist* head = curl_slist_append(headers.get(), QByteArray(name + ": " + value).constData());
        if (!head)
            throw ClientResourceError("curl_slist_append", "no list item (out of memory)");
        if (!headers)
            headers.reset(head);
    }
    EasyPtr easy(curl_easy_init());
    if (!easy)
        throw ClientResourceError("curl_easy_init", "no handle (out of memory)");
    X509_STORE* const store = trustStoreOf(request, facts.tls);
    const MultiHandle multi(request.options.pool.get(), store);
    configure(easy.get(), request, url, facts.tls, store, headers.get(), received, errorBuffer);
    received.easy = easy.get();
    received.tls = facts.tls;

    const Attached attached(multi.get(), easy.get());
    facts.end = drive(multi.get(), easy.get(), request, received);
    if (received.failure)
        std::rethrow_exception(received.failure);
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE)
            facts.code = message->data.result;
    }
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &facts.httpStatus);
    curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &facts.connectStatus);
    facts.url = url;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &facts.osError);
    curl_easy_getinfo(easy.get(), CURLINFO_SSL_VERIFYRESULT, &facts.certificateVerifyResult);
    facts.socketOpenError = received.socketOpenError;
    facts.connectPhaseOver = connectPhaseOver(easy.get());
    facts.statusLine = received.statusLine;
    facts.retryAfterMs = RetryAfterMs(received.retryAfter, std::time(nullptr));
    facts.headersEnded = received.headersEnded;
    facts.answerBytes = received.answerBytes;
    facts.bytesReceived = std::int64_t(received.arrived.total());
    facts.errorBuffer = QByteArray(errorBuffer);
    HttpResult result = ClassifyTransfer(facts);
    if (result.kind == FailureKind::None) {
        const char* contentType = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
        result.body = DecodeResponseBody(received.body, QByteArray(contentType));
    }
    return result;
}

} // namespace

std::int64_t AttemptLimitMs(int readTimeoutMs, int shortestMs) {
    if (readTimeoutMs <= 0)
        return 0;
    return std::max<std::int64_t>(4 * std::int64_t(readTimeoutMs), shortestMs);
}

HttpResult HttpGet(const HttpRequest& request) {
    try {
        return attempt(request);
    } catch (const std::exception& e) {
        return UnexpectedFailure(QString::fromLocal8Bit(e.what()));
    }
}
