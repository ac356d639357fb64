/*
 * Counts what the kernel has received on a transfer's sockets: each socket's running total, less
 * what it already held when watching began. While a socket is open, total() asks the kernel for
 * its count; closeSocket() adds the last count to every tally that watches the socket and forgets
 * it before the descriptor is closed. The watcher map, the table of open sockets and the tallies'
 * own lists change together under one mutex, so a socket can close on one thread while another
 * thread reads a total or destroys a tally.
 */
#include "SocketTally.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

// Which tallies watch each socket; guarded by the mutex, as is every tally's own state.
std::mutex mutex;
std::unordered_multimap<curl_socket_t, SocketTally*> watchers;
// The connections' sockets the client opened and has not closed, with their local and remote
// ports once they are known (0 before the connection is made).
std::unordered_map<curl_socket_t, std::pair<long, long>> openSockets;

// Bytes a socket has received so far, counted by the kernel.
std::uint64_t socketBytes(curl_socket_t socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_bytes_received : 0;
}

long portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

std::pair<long, long> portsOf(curl_socket_t socket) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
        return {0, 0};
    return {portOf(local), portOf(remote)};
}

} // namespace

SocketTally::~SocketTally() {
    const std::lock_guard lock(mutex);
    for (const Watched& w : watched_) {
        auto [begin, end] = watchers.equal_range(w.socket);
        for (auto it = begin; it != end; ++it)
            if (it->second == this) {
                // Only this tally's entry goes; others may watch the same socket. The loop must
                // stop here because the erased iterator can't be advanced.
                watchers.erase(it);
                break;
            }
    }
}

void SocketTally::watch(curl_socket_t socket, bool opened) {
    const std::lock_guard lock(mutex);
    if (std::any_of(watched_.begin(), watched_.end(), [socket](const Watched& w) { return w.socket == socket; }))
        return;
    // A reused connection that had already received 5000 bytes starts at 5000, so at 5300 it adds
    // 300 to the total.
    watched_.push_back({socket, opened ? 0 : socketBytes(socket)});
    watchers.emplace(socket, this);
}

std::uint64_t SocketTally::total() const {
    const std::lock_guard lock(mutex);
    std::uint64_t total = closedBytes_;
    for (const Watched& w : watched_) {
        const std::uint64_t bytes = socketBytes(w.socket);
        // When the kernel query fails, bytes is 0; the min then makes the difference 0 instead of
        // letting the unsigned subtraction wrap.
        total += bytes - std::min(w.from, bytes);
    }
    return total;
}

int SocketTally::closeSocket(void*, curl_socket_t socket) {
    {
        const std::lock_guard lock(mutex);
        const std::uint64_t bytes = socketBytes(socket);
        auto [begin, end] = watchers.equal_range(socket);
        for (auto it = begin; it != end; ++it) {
            SocketTally& tally = *it->second;
            auto& list = tally.watched_;
            const auto found =
                std::find_if(list.begin(), list.end(), [socket](const Watched& w) { return w.socket == socket; });
            // The entry is certain to be found: watch() adds to the list and the map under one
            // lock.
            tally.closedBytes_ += bytes - std::min(found->from, bytes);
            list.erase(found);
        }
        watchers.erase(socket);
        openSockets.erase(socket);
    }
    // Closing comes last: once the number is free, another thread may get it for a new socket,
    // whose fresh entries the erasing above would remove.
    return ::close(socket);
}

void SocketTally::opened(curl_socket_t socket) {
    const std::lock_guard lock(mutex);
    openSockets[socket] = {0, 0};
}

curl_socket_t SocketTally::openSocketWithPorts(long localPort, long remotePort) {
    const std::lock_guard lock(mutex);
    for (auto& [socket, ports] : openSockets) {
        // A socket's ports never change once it is connected: each is asked for once.
        if (ports.first == 0)
            ports = portsOf(socket);
        if (ports == std::pair(localPort, remotePort))
            return socket;
    }
    return CURL_SOCKET_BAD;
}
