/*
 * Runs a small HTTP responder on one background thread, which polls the listening socket, accepts
 * a connection, reads its request head, asks the answer function for a body and sends it before
 * taking the next. The constructor opens the listener before starting the thread, and the
 * destructor stops and joins the thread before closing it.
 */
#include "AnswerServer.h"

#include "LoopbackListener.h"

#include <QList>

#include <arpa/inet.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The request head, read until its blank line; empty when the client goes away first.
QByteArray readHead(int connection) {
    QByteArray head;
    char buffer[4096];
    // The size is checked before each read, so the head can pass 64 KiB by less than one buffer; a
    // head that reaches the limit is returned even without its blank line.
    while (!head.contains("\r\n\r\n") && head.size() < 64 * 1024) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        head.append(buffer, n);
    }
    return head;
}

void sendAll(int connection, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part of the bytes, hence the loop; MSG_NOSIGNAL keeps a client
        // that has left from killing the test with SIGPIPE.
        const ssize_t n = ::send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

AnswerServer::AnswerServer(Answer answer) : answer_(std::move(answer)) {
    sockaddr_in address;
    listener_ = openLoopbackListener(64, address);
    if (listener_ < 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

AnswerServer::~AnswerServer() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
}

QString AnswerServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_);
}

void AnswerServer::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets an idle loop notice stopping_, so the destructor's join does not
        // wait for another client.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        const timeval limit{5, 0}; // a client that never finishes its request cannot hold the server
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        serve(connection);
        ::close(connection);
    }
}

void AnswerServer::serve(int connection) {
    const QByteArray head = readHead(connection);
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1" at index 1, query included; an empty head gives a
    // single empty part and so no reply.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2)
        return;
    // This runs on the server's thread, so data the function shares with the test needs its own
    // synchronisation.
    const QByteArray body = answer_(requestLine.at(1));
    sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}
