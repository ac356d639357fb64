#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QFile>

#include <stdexcept>

namespace {

QString logPath(const QTemporaryDir &dir) {
    return dir.filePath(QStringLiteral("service.log"));
}

} // namespace

ServiceFixture::ServiceFixture(const QStringList &arguments) : tls_(arguments.contains(QStringLiteral("--tls-cert"))) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the service log");
    process_.setStandardErrorFile(logPath(dir_));
    process_.start(QStringLiteral(RAVELMONT_SERVICE_PATH),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0")} << arguments);
    // The first line on standard output names the port: "listening on 127.0.0.1:PORT".
    const QDeadlineTimer deadline(10000);
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning)
        process_.waitForReadyRead(int(deadline.remainingTime()));
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    port_ = line.section(u':', -1).toInt();
    if (!line.startsWith(QStringLiteral("listening on ")) || port_ <= 0) {
        process_.kill();
        process_.waitForFinished();
        throw std::runtime_error("the demo service did not start: " + line.toStdString());
    }
}

ServiceFixture::~ServiceFixture() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

QString ServiceFixture::baseUrl() const {
    return (tls_ ? QStringLiteral("https://localhost:") : QStringLiteral("http://127.0.0.1:")) + QString::number(port_);
}

QStringList ServiceFixture::logLines() const {
    QFile log(logPath(dir_));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
