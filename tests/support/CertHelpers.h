#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away certificate authority and server certificates, made with the openssl command line
// in a temporary folder: one for "localhost" and 127.0.0.1 signed by the authority, one signed by
// it for another host, and one for "localhost" that signs itself. Throws when openssl fails.
class TestCertificates {
public:
    TestCertificates();

    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    // The authority's private key: a PEM file that holds no certificate.
    QString caKeyFile() const { return path(QStringLiteral("ca.key")); }
    // Arguments that make the demo service present one of the certificates.
    QStringList goodServer() const { return serverArguments(QStringLiteral("good")); }
    QStringList wrongHostServer() const { return serverArguments(QStringLiteral("wronghost")); }
    QStringList selfSignedServer() const { return serverArguments(QStringLiteral("selfsigned")); }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList serverArguments(const QString& name) const;
    void openssl(const QStringList& arguments) const;
    void makeSigned(const QString& name, const QString& host, const QString& altNames) const;

    QTemporaryDir dir_;
};
