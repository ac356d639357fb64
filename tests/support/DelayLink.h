#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// A TCP link on 127.0.0.1 to a server on another loopback port: every connection made to it is
// passed on to the server, and counted. With a delay it stands for a distant server: each chunk
// is held for the delay in each direction, and the first chunk of a connection for one round trip
// more (the handshake a real connection would have cost).
class DelayLink {
public:
    explicit DelayLink(int serverPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~DelayLink();
    DelayLink(const DelayLink&) = delete;
    DelayLink& operator=(const DelayLink&) = delete;

    int port() const { return port_; }
    int connectionsAccepted() const { return accepted_.load(); }
    // Ends every connection passed on so far, as a server closing them would (an orderly close).
    void closeConnections();

    struct Ends; // the two sockets of one connection passed on

private:
    void acceptLoop();

    const int serverPort_;
    const std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> accepted_ = 0;
    std::mutex mutex_;
    std::list<std::jthread> relays_; // two per connection, one each way
    std::list<std::weak_ptr<Ends>> connections_;
    std::thread acceptor_;
};
