#include "RequestClient.h"
#include "ResponseText.h"
#include "TrustStore.h"

#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// libcurl reports no errno for a failed name lookup; this is the code Windows sockets use for it.
constexpr int hostNotFoundCode = 11001;
// libcurl reads a connect time-out of 0 as its built-in 300 s, so "no limit" becomes about 24 days.
constexpr long unlimitedConnectMs = std::numeric_limits<int>::max();
// Longest single wait when no read deadline is near; libcurl's own timers shorten it further.
constexpr int idlePollMs = 1000;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;
using ListPtr = std::unique_ptr<curl_slist, ListFree>;

// The easy handle joined to its private multi handle; leaves it again on every way out.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            throw std::bad_alloc();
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
    bool headersEnded = false;
    Clock::time_point lastData = Clock::now();
    std::vector<curl_socket_t> sockets; // open connection sockets, to count the bytes they receive
    std::exception_ptr failure;         // thrown inside a callback; libcurl is C and must not see it
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    try {
        received->lastData = Clock::now();
        QByteArray line(data, qsizetype(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            received->statusLine = line;
            received->headersEnded = false;
        } else if (line.isEmpty()) {
            received->headersEnded = true;
        }
    } catch (...) {
        received->failure = std::current_exception();
        return 0;
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    const size_t length = size * count;
    try {
        received->lastData = Clock::now();
        received->body.append(data, qsizetype(length));
    } catch (...) {
        received->failure = std::current_exception();
        return 0;
    }
    return length;
}

int onSocketOpened(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        try {
            static_cast<Received*>(user)->sockets.push_back(socket);
        } catch (...) {
            static_cast<Received*>(user)->failure = std::current_exception();
            return CURL_SOCKOPT_ERROR;
        }
    }
    return CURL_SOCKOPT_OK;
}

int onSocketClosing(void* user, curl_socket_t socket) {
    auto& sockets = static_cast<Received*>(user)->sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    return ::close(socket);
}

CURLcode onSslContext(CURL*, void* sslContext, void* store) {
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    // Takes a reference: the store is shared read-only by every connection.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

HttpResult failure(FailureKind kind, const QString& message, const QString& typeName = {}, int code = 0) {
    HttpResult result;
    result.kind = kind;
    result.message = message;
    result.typeName = typeName;
    result.code = code;
    return result;
}

HttpResult socketError(int code, const QString& description) {
    return failure(FailureKind::SocketError, QStringLiteral("Socket Error # %1\r\n%2").arg(code).arg(description), {},
                   code);
}

QString systemErrorText(int error) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer)) + u'.';
}

bool isTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// Bytes the connection's sockets have received so far, counted by the kernel. libcurl hands
// headers to its callback only line by line, so a server that sends a few bytes at a time would
// otherwise look idle; this sees every byte as it arrives.
std::uint64_t bytesArrived(const Received& received) {
    std::uint64_t total = 0;
    for (const curl_socket_t socket : received.sockets) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0)
            total += info.tcpi_bytes_received;
    }
    return total;
}

bool connectPhaseOver(CURL* easy, bool tls) {
    curl_off_t micros = 0;
    curl_easy_getinfo(easy, tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &micros);
    return micros > 0;
}

// Sorts a failed transfer into the five kinds. Only texts that cannot hold the URL's path are
// passed on: libcurl's error buffer is used for TLS failures alone, whose texts name hosts and
// certificates, never the path that carries the API key.
HttpResult classify(CURLcode code, CURL* easy, bool tls, const Received& received, const char* errorBuffer) {
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    const QString curlText = QString::fromUtf8(curl_easy_strerror(code));
    const bool headersUnfinished = !received.statusLine.isEmpty() && !received.headersEnded;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        if (!connectPhaseOver(easy, tls))
            return failure(FailureKind::ClientLibrary, QStringLiteral("Connect timed out."),
                           QStringLiteral("EIdConnectTimeout"));
        return failure(FailureKind::ClientLibrary, QStringLiteral("Read timed out."), QStringLiteral("EIdReadTimeout"));
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return failure(FailureKind::ClosedGracefully, QStringLiteral("Connection Closed Gracefully."));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (osError == 0)
            return failure(FailureKind::ClosedGracefully, QStringLiteral("Connection Closed Gracefully."));
        return socketError(int(osError), systemErrorText(int(osError)));
    case CURLE_COULDNT_CONNECT:
        return socketError(int(osError), osError ? systemErrorText(int(osError)) : curlText + u'.');
    case CURLE_COULDNT_RESOLVE_HOST:
        return socketError(hostNotFoundCode, QStringLiteral("Host not found."));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return failure(FailureKind::ClientLibrary, curlText + u'.', QStringLiteral("EUrlError"));
    default:
        break;
    }
    if (headersUnfinished)
        return failure(FailureKind::ClosedGracefully, QStringLiteral("Connection Closed Gracefully."));
    if (isTlsFailure(code)) {
        const QString detail = QString::fromUtf8(errorBuffer);
        return failure(FailureKind::ClientLibrary, detail.isEmpty() ? curlText : detail, QStringLiteral("ETlsError"));
    }
    return failure(FailureKind::ClientLibrary, curlText + u'.', QStringLiteral("EClientError"));
}

HttpResult finished(CURL* easy, const Received& received) {
    // libcurl may take a close in the middle of the header block for the end of the answer.
    if (!received.headersEnded)
        return failure(FailureKind::ClosedGracefully, QStringLiteral("Connection Closed Gracefully."));
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return failure(FailureKind::HttpStatus, QString::fromLatin1(received.statusLine), {}, int(status));
    const char* contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    HttpResult result;
    result.code = int(status);
    result.body = DecodeResponseBody(received.body, QByteArray(contentType));
    return result;
}

void configure(CURL* easy, const HttpRequest& request, const QByteArray& url, bool tls, curl_slist* headers,
               Received& received, char* errorBuffer) {
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     request.connectTimeoutMs > 0 ? long(request.connectTimeoutMs) : unlimitedConnectMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &received);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &received);
    if (tls) {
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The shared store replaces libcurl's own loading of the CA bundle for every connection.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, SharedTrustStore(TestClientOptions().extraCaFile));
    }
}

// Drives the transfer until it ends or no data came for the read time-out. Returns false when the
// read time-out fired.
bool drive(CURLM* multi, CURL* easy, bool tls, int readTimeoutMs, Received& received) {
    const auto readLimit = std::chrono::milliseconds(readTimeoutMs);
    bool connected = false;
    std::uint64_t arrived = 0;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            throw std::bad_alloc();
        if (running == 0)
            return true;
        if (!connected && connectPhaseOver(easy, tls)) {
            connected = true;
            received.lastData = Clock::now(); // the read deadline starts once connecting is over
        }
        if (connected) {
            const std::uint64_t now = bytesArrived(received);
            if (now != arrived) {
                arrived = now;
                received.lastData = Clock::now();
            }
        }
        int waitMs = idlePollMs;
        if (connected && readTimeoutMs > 0) {
            const auto left = received.lastData + readLimit - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            waitMs = int(std::min<decltype(leftMs)>(leftMs, idlePollMs));
        }
        if (curl_multi_poll(multi, nullptr, 0, waitMs, nullptr) != CURLM_OK)
            throw std::bad_alloc();
    }
}

HttpResult attempt(const HttpRequest& request) {
    const bool tls = request.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (tls && !(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL))
        return failure(FailureKind::ClientLibrary, QStringLiteral("Could not load SSL library."),
                       QStringLiteral("ETlsError"));
    Received received;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    ListPtr headers;
    for (const auto& [name, value] : request.headers) {
        // Appending to a list returns its unchanged head; only the first call starts one.
        curl_slist* head = curl_slist_append(headers.get(), QByteArray(name + ": " + value).constData());
        if (!head)
            throw std::bad_alloc();
        if (!headers)
            headers.reset(head);
    }
    EasyPtr easy(curl_easy_init());
    MultiPtr multi(curl_multi_init());
    if (!easy || !multi)
        throw std::bad_alloc();
    configure(easy.get(), request, url, tls, headers.get(), received, errorBuffer);

    const Attached attached(multi.get(), easy.get());
    const bool answered = drive(multi.get(), easy.get(), tls, request.readTimeoutMs, received);
    if (received.failure)
        std::rethrow_exception(received.failure);
    if (!answered)
        return failure(FailureKind::ClientLibrary, QStringLiteral("Read timed out."), QStringLiteral("EIdReadTimeout"));
    CURLcode code = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE)
            code = message->data.result;
    }
    if (code != CURLE_OK)
        return classify(code, easy.get(), tls, received, errorBuffer);
    return finished(easy.get(), received);
}

} // namespace

HttpResult HttpGet(const HttpRequest& request) {
    try {
        return attempt(request);
    } catch (const std::exception& e) {
        return failure(FailureKind::Other, QString::fromLocal8Bit(e.what()));
    }
}
