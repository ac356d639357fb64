#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

// A plain HTTP server on 127.0.0.1 that answers every request with status 200 and the body that
// the test's function gives for the request path, then closes the connection. Connections are
// served one after the other; for answers the demo service does not give.
class AnswerServer {
public:
    using Answer = std::function<QByteArray(const QByteArray& path)>;
    explicit AnswerServer(Answer answer);
    ~AnswerServer();
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    QString baseUrl() const;

private:
    void acceptLoop();
    void serve(int connection);

    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread acceptor_;
};
