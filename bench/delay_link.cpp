// A distant service for the bench scripts: a delay link on 127.0.0.1 in front of a server on
// another loopback port.
//   delay_link SERVER_PORT DELAY_MS
// Prints "listening on 127.0.0.1:PORT" first; on SIGINT or SIGTERM prints "connections N", the
// connections it passed on, and ends.
#include "DelayLink.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER_PORT DELAY_MS\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    DelayLink link(std::atoi(argv[1]), std::chrono::milliseconds(std::atoi(argv[2])));
    std::printf("listening on 127.0.0.1:%d\n", link.port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    std::printf("connections %d\n", link.connectionsAccepted());
    std::fflush(stdout);
    std::_Exit(0); // the relays of connections still open need not be waited for
}
