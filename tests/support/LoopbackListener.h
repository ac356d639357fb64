#pragma once

#include <netinet/in.h>

// A listening TCP socket on 127.0.0.1 at a port the system picks. Returns the socket and fills
// address with where it listens, or returns -1 (nothing left open) when any step fails.
int openLoopbackListener(int backlog, sockaddr_in& address);
