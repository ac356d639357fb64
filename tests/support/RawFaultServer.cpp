/*
 * Serves HTTP on the loopback interface and breaks, delays or distorts its answers as the
 * requested URL asks. The constructor starts acceptLoop on one thread, which gives each connection
 * a thread running serve. Scenarios wait through pause, which ends early once stopping_ is set.
 * The destructor sets that flag, wakes the waiting threads, and joins the acceptor before the
 * connections, so the list no longer grows while it is walked.
 */
#include "RawFaultServer.h"
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace {

// Longest any scenario holds a connection, so a forgotten test cannot hang for ever.
constexpr std::chrono::seconds longestHold(60);

// False when the peer is gone.
bool sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

// The request's path, or empty when no complete header block came within a few seconds.
std::string readRequestPath(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd waiting{fd, POLLIN, 0};
        // The five seconds apply to each wait and start again with every piece received.
        if (::poll(&waiting, 1, 5000) <= 0)
            return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        request.append(buffer, size_t(n));
    }
    const size_t start = request.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters "/a". If no
    // first space was found, start + 1 wraps to 0 and the check below returns an empty path.
    const size_t end = request.find(' ', start + 1);
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                  : request.substr(start + 1, end - start - 1);
}

std::string answer(const std::string& contentType, const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

const std::string validBody = R"({"Email":"a@example.com","Status":"Valid","StatusCode":"250"})";
// Readable as a quota, so only the status can make an answer carrying it fail.
const std::string quotaBody = R"({"Quota":1234,"Key":"ra***"})";

// The start of a 500 answer whose body is sent after it, unbounded or slowly.
const std::string failureHead = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n";

void resetConnection(int fd) {
    // Lingering for zero seconds makes the later close() send a reset instead of an orderly end,
    // so this must come before the close in acceptLoop.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

} // namespace

RawFaultServer::RawFaultServer(std::chrono::milliseconds trickleGap) : trickleGap_(trickleGap) {
    sockaddr_in address{};
    listener_ = openLoopbackListener(SOMAXCONN, address);
    // The pipe is not created if the listener failed. The listener is closed by hand because a
    // constructor that throws gets no destructor call.
    if (listener_ < 0 || ::pipe(wakePipe_) != 0) {
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot start the raw fault server");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the loop uses the listener and the pipe at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawFaultServer::~RawFaultServer() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a pause() about to sleep cannot miss the notification.
        stopping_ = true;
    }
    stopped_.notify_all();
    // The acceptor sleeps in poll, which the condition variable cannot wake; a byte in the pipe
    // does.
    const char wake = 1;
    (void)!::write(wakePipe_[1], &wake, 1);
    acceptor_.join();
    for (std::thread& connection : connections_)
        connection.join();
    ::close(listener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

QString RawFaultServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}

QString RawFaultServer::urlFor(const QString& scenario, const QString& key) const {
    return baseUrl() + QStringLiteral("/CheckEmail/") + key + u'/' + scenario + QStringLiteral("@example.com");
}

// True when the whole time passed, false as soon as the server stops. A time of zero only checks
// for the stop.
bool RawFaultServer::pause(std::chrono::milliseconds time) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, time, [this] { return stopping_; });
}

void RawFaultServer::acceptLoop() {
    for (;;) {
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0 || waiting[1].revents)
            return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Only this thread adds to the list, and the destructor joins it after this loop ends.
        connections_.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
        });
    }
}

void RawFaultServer::serve(int fd) {
    const std::string path = readRequestPath(fd);
    if (path.empty())
        return;
    ++requests_;
    // Without a slash, rfind gives npos and adding 1 gives 0, so the whole path is taken.
    std::string scenario = path.substr(path.rfind('/') + 1);
    if (scenario == "TokenInfo") {
        // Here the scenario is the segment before the last: in "/x/quota/TokenInfo" keyEnd is 8
        // and keyStart 3, giving "quota". For "/TokenInfo" the scenario is empty and the last
        // branch answers.
        const size_t keyEnd = path.rfind('/');
        const size_t keyStart = keyEnd == 0 ? 0 : path.rfind('/', keyEnd - 1) + 1;
        scenario = path.substr(keyStart, keyEnd - keyStart);
    }
    const auto is = [&](const char* name) { return scenario.rfind(name, 0) == 0; };
    // The counter is shared by all connections and moves only for this scenario: the first such
    // request is reset, later ones get the valid answer at the end.
    if (is("reset") || (is("failfirst") && failFirstSeen_++ == 0)) {
        resetConnection(fd);
    } else if (is("closeinheaders")) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: applica");
    } else if (is("shortlength")) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    } else if (is("unfinishedchunk")) {
        // The first chunk is whole (hex a is 10 bytes); the second announces 5 bytes, sends 2, and
        // the closing zero chunk never comes.
        sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n5\r\n01");
    } else if (is("stallheaders")) {
        pause(longestHold);
    } else if (is("stallbody")) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        pause(longestHold);
    } else if (is("trickle")) {
        // Waits before every byte, so the answer takes its length times the gap although data
        // keeps arriving.
        for (const char byte : answer("application/json", validBody)) {
            if (!pause(trickleGap_))
                return;
            sendAll(fd, std::string(1, byte));
        }
    } else if (is("warmtrickle")) {
        // Kept open after a whole answer; the next request on the connection is answered a byte at a time.
        std::string kept = answer("application/json", validBody);
        // 17 is the length of "Connection: close". Only a header changes, so Content-Length stays
        // right.
        kept.replace(kept.find("Connection: close"), 17, "Connection: keep-alive");
        if (!sendAll(fd, kept) || readRequestPath(fd).empty())
            return;
        ++requests_;
        for (const char byte : answer("application/json", validBody)) {
            if (!pause(trickleGap_))
                return;
            sendAll(fd, std::string(1, byte));
        }
    } else if (is("bigstatus500")) {
        // No length and no chunking are announced, so only the closing of the connection would end
        // this body.
        sendAll(fd, failureHead + "\r\n");
        const std::string piece(65536, 'x');
        while (pause(std::chrono::milliseconds(0)) && sendAll(fd, piece)) {
        }
    } else if (is("slowstatus500")) {
        sendAll(fd, failureHead + "Content-Length: 1000\r\n\r\n");
        for (int sent = 0; sent < 1000 && pause(trickleGap_) && sendAll(fd, "x"); ++sent) {
        }
    } else if (is("earlyhints")) {
        sendAll(fd, "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n" +
                        answer("application/json", validBody));
    } else if (is("endlessline") || is("endlessheaders")) {
        // Sent until the client gives up or the server stops.
        sendAll(fd, is("endlessline") ? "HTTP/1.1 200 OK\r\nX-Pad: " : "HTTP/1.1 200 OK\r\n");
        // Neither form ever sends the blank line that ends the headers: one is a single line
        // without end, the other an endless run of lines.
        const std::string piece =
            is("endlessline") ? std::string(65536, 'x') : "X-Pad: " + std::string(1000, 'x') + "\r\n";
        while (pause(std::chrono::milliseconds(0)) && sendAll(fd, piece)) {
        }
    } else if (is("windows1252")) {
        // The bytes e9 and 80 are é and € in windows-1252 but not valid UTF-8, so the charset has
        // to be honoured to read them.
        sendAll(fd, answer("application/json; charset=windows-1252", "caf\xe9 \x80"));
    } else if (is("empty")) {
        sendAll(fd, answer("application/json", {}));
    } else if (is("quota")) {
        sendAll(fd, answer("application/json", quotaBody));
    } else if (is("status401")) {
        sendAll(fd, answer("application/json", quotaBody, "401 Unauthorized"));
    } else if (is("echostatus")) {
        // Puts the request path, key included, into both the status line and the body.
        sendAll(fd, answer("text/html", "<p>" + path + "</p>", "500 " + path));
    } else if (is("status500")) {
        sendAll(fd, answer("application/json", quotaBody, "500 Internal Server Error"));
    } else {
        sendAll(fd, answer("application/json", validBody));
    }
}
