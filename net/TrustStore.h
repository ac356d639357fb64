#pragma once

#include <QString>
#include <openssl/types.h>

// Where trusted certificates come from, as curl takes them: a bundle (PEM) and a folder of
// certificates named by their hashes. An empty one gives none.
struct TrustPaths {
    QString file;
    QString folder;
};

// The trusted certificates of a request, as curl decides them:
// - caFile or caPath given (--cacert, --capath): that bundle instead of libcurl's built-in one,
//   that folder instead of libcurl's built-in one; the environment is not read.
// - neither: CURL_CA_BUNDLE names the bundle; without it SSL_CERT_FILE names the bundle and
//   SSL_CERT_DIR the folder. What they leave unnamed is libcurl's built-in one. The variables are
//   read once per process.
// TLS verification itself is never turned off.
TrustPaths TrustPathsFor(const QString& caFile, const QString& caPath);

// The same rule with the environment given (a variable that is unset or empty is not given) and
// libcurl's built-in bundle and folder; for tests.
TrustPaths TrustPathsFor(const QString& caFile, const QString& caPath, const QString& curlCaBundle,
                         const QString& sslCertFile, const QString& sslCertDir, const TrustPaths& builtIn);

// How many certificates a PEM file holds (0 for an empty file, a text or a private key).
int CertificatesInFile(const QString& file);
// Whether a folder holds a certificate under the hashed name OpenSSL looks it up by (as
// c_rehash and openssl rehash make them: 8 hex digits, a dot and a number).
bool HoldsHashedCertificates(const QString& folder);

// The certificates TLS connections are verified against. Each store is built once and then only
// read; every connection's SSL context takes its own reference, so nothing of a request lives in
// it. Returns nullptr when nothing could be loaded. For the system's paths (those TrustPathsFor
// gives without options), OpenSSL's own default paths stand in when neither loads.
X509_STORE* SharedTrustStore(const TrustPaths& paths);
