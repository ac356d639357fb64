/*
 * Builds a set of keys and certificates by running the openssl program once per step, each step
 * reading files that earlier ones left in the temporary folder. The authority comes first because
 * makeSigned() signs with its key and certificate; the self-signed certificate needs neither.
 * Files are tied together only by a base name, which serverArguments() turns back into paths, so
 * the names used in the constructor and in the header must agree.
 */
#include "CertHelpers.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace {

// Small elliptic-curve keys keep the making fast.
const QStringList newKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
// Both forms are listed because clients match a host name against DNS entries and an address
// against IP entries.
const QString localAltNames = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1");

} // namespace

TestCertificates::TestCertificates() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the test certificates");
    // The -nodes option in newKey leaves the private key unencrypted, so openssl does not stop to
    // ask for a passphrase.
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
            << newKey
            << QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"), caFile(),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Ravelmont Test CA"), QStringLiteral("-addext"),
                           QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                           QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    makeSigned(QStringLiteral("good"), QStringLiteral("localhost"), localAltNames);
    // The signature chain is as good as that of the first certificate, so only the host name check
    // can tell them apart.
    makeSigned(QStringLiteral("wronghost"), QStringLiteral("wrong.example"),
               QStringLiteral("subjectAltName=DNS:wrong.example"));
    // Here the host matches but the issuer is the certificate itself, so a client that trusts only
    // caFile() has no chain to it.
    openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
            << newKey
            << QStringList{QStringLiteral("-keyout"), path(QStringLiteral("selfsigned.key")), QStringLiteral("-out"),
                           path(QStringLiteral("selfsigned.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                           localAltNames});
}

// Works in two steps: a new key with a signing request, then a certificate signed by the
// authority. For "good" this leaves good.ext, good.key, good.csr and good.pem.
void TestCertificates::makeSigned(const QString& name, const QString& host, const QString& altNames) const {
    const QString extensions = path(name + QStringLiteral(".ext"));
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly) || file.write(altNames.toUtf8() + '\n') < 0)
        throw std::runtime_error("cannot write the certificate extensions");
    // Closing flushes the buffered text, which the separate openssl process must find on disk.
    file.close();
    openssl(QStringList{QStringLiteral("req")}
            << newKey
            << QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")), QStringLiteral("-out"),
                           path(name + QStringLiteral(".csr")), QStringLiteral("-subj"),
                           QStringLiteral("/CN=") + host});
    // The alternative names go in through -extfile because the request carries none;
    // -CAcreateserial makes the serial number file when it does not exist yet.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path(name + QStringLiteral(".csr")),
             QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-extfile"), extensions, QStringLiteral("-out"), path(name + QStringLiteral(".pem"))});
}

QStringList TestCertificates::serverArguments(const QString& name) const {
    return {QStringLiteral("--tls-cert"), path(name + QStringLiteral(".pem")), QStringLiteral("--tls-key"),
            path(name + QStringLiteral(".key"))};
}

void TestCertificates::openssl(const QStringList& arguments) const {
    QProcess process;
    // openssl reports its errors on stderr; merging the channels brings them into the exception
    // text below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also returns false when the program cannot be started, so a missing openssl ends
    // here as well as a run over 30 seconds.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.first().toStdString() +
                                 " failed: " + process.readAll().toStdString());
}
