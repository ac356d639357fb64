/*
 * Accepts connections on a loopback port, opens one to the server for each, and copies bytes
 * between the two. One thread accepts; two relay threads per connection carry one direction each
 * and share the sockets through an Ends, which closes them when the last relay lets go. The
 * stopping_ flag ends all the threads.
 */
#include "DelayLink.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Both ends of one relayed connection; closed once both directions have ended.
struct DelayLink::Ends {
    int client = -1;
    int server = -1;
    ~Ends() {
        ::close(client);
        ::close(server);
    }
};

namespace {

using Clock = std::chrono::steady_clock;
using Ends = DelayLink::Ends;

// Moves one direction's bytes from `from` to `to`, each chunk after its delay, until `from` ends
// or the link stops; then ends the other side's writing.
void relay(const std::shared_ptr<Ends>& ends, bool upstream, std::chrono::milliseconds delay,
           std::chrono::milliseconds firstExtra, const std::atomic<bool>& stopping) {
    const int from = upstream ? ends->client : ends->server;
    const int to = upstream ? ends->server : ends->client;
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool open = true;
    bool first = true;
    while (!stopping && (open || !held.empty())) {
        // Sleeps until the front chunk is due, but at most 50 ms, so that stopping_ is noticed: a
        // chunk due in 120 ms is waited for in steps of 50, 50 and 20. Rounding up avoids spinning
        // through the last fraction of a millisecond.
        int waitMs = 50;
        if (!held.empty())
            waitMs = int(std::max<Clock::rep>(
                0, std::chrono::ceil<std::chrono::milliseconds>(held.front().first - Clock::now()).count()));
        pollfd in{from, POLLIN, 0};
        // After the end of input poll watches no socket and serves only as a sleep until the held
        // chunks are due.
        if (::poll(&in, open ? 1 : 0, std::min(waitMs, 50)) > 0 && open) {
            char buffer[16384];
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = false;
            } else {
                // With a delay of 20 ms the first chunk upstream is held 20 + 40 = 60 ms. A chunk
                // right behind it has an earlier due time but still waits, as only the front is
                // sent, which keeps the bytes in order.
                held.emplace_back(Clock::now() + delay + (first ? firstExtra : std::chrono::milliseconds(0)),
                                  std::string(buffer, size_t(got)));
                first = false;
            }
        }
        while (!held.empty() && held.front().first <= Clock::now()) {
            const std::string& chunk = held.front().second;
            for (size_t sent = 0; sent < chunk.size();) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE
                // that would end the test program.
                const ssize_t put = ::send(to, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) {
                    ::shutdown(from, SHUT_RD);
                    return;
                }
                sent += size_t(put);
            }
            held.pop_front();
        }
    }
    ::shutdown(to, SHUT_WR);
}

} // namespace

DelayLink::DelayLink(int serverPort, std::chrono::milliseconds delay) : serverPort_(serverPort), delay_(delay) {
    sockaddr_in address{};
    listener_ = openLoopbackListener(SOMAXCONN, address);
    if (listener_ < 0)
        throw std::runtime_error("the delay link cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayLink::~DelayLink() {
    // Set before the shutdown that wakes accept4, so the loop takes the failure as its end. The
    // listener is closed only after the join, while no thread uses its descriptor.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    // With the acceptor joined, no relay can be added any more; relays take no lock, so they can
    // be joined while this one is held.
    const std::lock_guard lock(mutex_);
    relays_.clear(); // each relay sees stopping_ within 50 ms and is joined here
}

void DelayLink::closeConnections() {
    const std::lock_guard lock(mutex_);
    // A locked pointer keeps the sockets open during the shutdown, so their numbers cannot be
    // reused meanwhile. The relays then read the end of input and finish by themselves.
    for (const std::weak_ptr<Ends>& connection : connections_)
        if (const std::shared_ptr<Ends> ends = connection.lock()) {
            ::shutdown(ends->client, SHUT_RDWR);
            ::shutdown(ends->server, SHUT_RDWR);
        }
}

void DelayLink::acceptLoop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping_)
                return;
            continue;
        }
        // Counted before the server is reached, so a connection the server refuses counts too.
        ++accepted_;
        auto ends = std::make_shared<Ends>();
        ends->client = client;
        ends->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(std::uint16_t(serverPort_));
        if (::connect(ends->server, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            continue; // the client sees its connection closed
        const auto handshake = 2 * delay_;
        const std::lock_guard lock(mutex_);
        connections_.push_back(ends);
        relays_.emplace_back([this, ends, handshake] { relay(ends, true, delay_, handshake, stopping_); });
        relays_.emplace_back([this, ends] { relay(ends, false, delay_, std::chrono::milliseconds(0), stopping_); });
    }
}
