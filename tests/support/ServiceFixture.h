#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The demo verification service as a child process on a free loopback port, stopped again by the
// destructor. With --tls-cert among the arguments it serves HTTPS under the name "localhost".
class ServiceFixture {
public:
    explicit ServiceFixture(const QStringList& arguments = {});
    ~ServiceFixture();
    ServiceFixture(const ServiceFixture&) = delete;
    ServiceFixture& operator=(const ServiceFixture&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;      // "http://127.0.0.1:PORT" or "https://localhost:PORT"
    QStringList logLines() const; // the service's log so far: a line per request, and per fault

private:
    void stop();

    QTemporaryDir dir_;
    int pid_ = -1;
    bool tls_ = false;
    int port_ = 0;
};
