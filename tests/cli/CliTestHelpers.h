#pragma once

// What the tests of ravelmont-verify share: files, the demo service's log, JSON lines and pipes.

#include "RawFaultServer.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace cli_test {

using namespace Qt::StringLiterals;

inline const QStringList resultFiles{u"validResults.csv"_s, u"invalidResults.csv"_s, u"unknownResults.csv"_s,
                                     u"allResults.csv"_s};

inline QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write test file");
}

inline QStringList sortedLines(const QString& path) {
    QStringList lines = readText(path).split(u"\r\n"_s, Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The addresses the service was asked to verify, one entry per request.
inline QStringList requestedAddresses(const ServiceFixture& service) {
    QStringList addresses;
    for (const QString& line : service.logLines())
        if (line.startsWith(u"GET /CheckEmail/"_s) && !line.contains(u"/TokenInfo "_s))
            addresses << line.section(u' ', 1, 1).section(u'/', -1);
    return addresses;
}

// How often the service was asked to verify each address.
inline QHash<QString, int> requestCounts(const ServiceFixture& service) {
    QHash<QString, int> counts;
    for (const QString& address : requestedAddresses(service))
        ++counts[address];
    return counts;
}

// A loopback URL on which nothing listens any more.
inline QString refusingUrl() {
    const RawFaultServer gone;
    return gone.baseUrl();
}

// Waits up to timeoutMs for the condition; true when it came.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    for (int waited = 0; !condition(); waited += 10) {
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline QJsonObject lastJsonLine(const QString& text) {
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

// A pipe whose ends the test hands to the child or keeps.
struct Pipe {
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

private:
    void closeEnd(int end) {
        if (fds[end] >= 0)
            ::close(fds[end]);
        fds[end] = -1;
    }
    int fds[2] = {-1, -1};
};

inline QStringList numberedAddresses(const QString& pattern, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << pattern.arg(i);
    return list;
}

inline const QMap<QString, QString> someKey{{u"RAVELMONT_API_KEY"_s, u"k"_s}};

// A test with a temporary folder for its lists, logs and result folders.
class CliFolderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString makeFolder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return path(name);
    }

    QTemporaryDir dir;
};

} // namespace cli_test
