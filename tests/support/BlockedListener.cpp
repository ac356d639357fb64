/*
 * Fills a listener's queue by opening connections that nobody accepts, until one fails to
 * complete. Those sockets stay open as long as the object lives, because they are what keeps the
 * queue full; release() closes them together with the listener.
 */
#include "BlockedListener.h"
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

constexpr int mostFillers = 64;

// Starts a connect and says whether it completed within a short wait.
bool connectsQuickly(int fd, const sockaddr_in& address) {
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd waiting{fd, POLLOUT, 0};
    // The socket is non-blocking, so poll does the waiting: 1 means the connect finished, even
    // with an error, and 0 means it still hung after 200 ms.
    return ::poll(&waiting, 1, 200) == 1;
}

} // namespace

BlockedListener::BlockedListener() {
    sockaddr_in address{};
    listener_ = openLoopbackListener(0, address);
    if (listener_ < 0)
        throw std::runtime_error("cannot open the blocked listener");
    port_ = ntohs(address.sin_port);
    // Connect until one hangs: from then on the kernel drops every further connection request.
    for (int i = 0; i < mostFillers; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (filler < 0)
            break;
        // Stored before the test, so the connect that hangs is also kept and later closed.
        fillers_.push_back(filler);
        if (!connectsQuickly(filler, address))
            return;
    }
    // A constructor that throws gets no destructor call, so the sockets are closed here.
    release();
    throw std::runtime_error("the blocked listener's backlog did not fill");
}

BlockedListener::~BlockedListener() {
    release();
}

void BlockedListener::release() {
    for (const int filler : fillers_)
        ::close(filler);
    fillers_.clear();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

QString BlockedListener::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}
