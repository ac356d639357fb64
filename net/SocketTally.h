#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <vector>

// The bytes the kernel received on the sockets of one transfer, counted as they arrive: libcurl
// hands headers to its callback only line by line, so a server that sends a few bytes at a time
// would otherwise look idle. A connection in a pool outlives the transfer that opened it, and
// libcurl keeps the close callback's data with the connection, so the closing of a socket finds
// its tallies here by socket, not through that data. Safe to use from any thread.
class SocketTally {
public:
    SocketTally() = default;
    ~SocketTally();
    SocketTally(const SocketTally&) = delete;
    SocketTally& operator=(const SocketTally&) = delete;

    // Counts socket from now on; opened: the transfer opened it, so all it received counts.
    // A socket counted already is left as it is.
    void watch(curl_socket_t socket, bool opened);
    std::uint64_t total() const;

    // CURLOPT_CLOSESOCKETFUNCTION for every transfer (its data unused): keeps the socket's count
    // in each tally that watches it, then closes it.
    static int closeSocket(void* unused, curl_socket_t socket);
    // Notes a connection's socket the client opened, until closeSocket() closes it.
    static void opened(curl_socket_t socket);
    // The open socket whose local and remote ports are these, or CURL_SOCKET_BAD: libcurl names no
    // socket of a connection that another transfer left open, but tells its ports.
    static curl_socket_t openSocketWithPorts(long localPort, long remotePort);

private:
    struct Watched {
        curl_socket_t socket;
        std::uint64_t from; // what it had received when it was first watched
    };
    std::vector<Watched> watched_;
    std::uint64_t closedBytes_ = 0; // what the sockets closed meanwhile had received
};
