// Which certificates a request trusts, as curl decides it: --cacert and --capath, else
// CURL_CA_BUNDLE, else SSL_CERT_FILE and SSL_CERT_DIR, else libcurl's built-in bundle and folder.
#include "CertHelpers.h"
#include "QtPrinters.h"
#include "TrustStore.h"

#include <gtest/gtest.h>

namespace {

const TrustPaths builtIn{QStringLiteral("/etc/ssl/certs/ca-certificates.crt"), QStringLiteral("/etc/ssl/certs")};

void expectPaths(const TrustPaths& paths, const QString& file, const QString& folder) {
    EXPECT_EQ(paths.file, file);
    EXPECT_EQ(paths.folder, folder);
}

TEST(TrustPaths, AsCurlTakesThem) {
    const QString ca = QStringLiteral("/x/ca.pem");
    const QString dir = QStringLiteral("/x/certs");
    // Nothing given: libcurl's own.
    expectPaths(TrustPathsFor({}, {}, {}, {}, {}, builtIn), builtIn.file, builtIn.folder);
    // The options replace one each and leave the environment unread.
    expectPaths(TrustPathsFor(ca, {}, QStringLiteral("/env/bundle"), QStringLiteral("/env/file"),
                              QStringLiteral("/env/dir"), builtIn),
                ca, builtIn.folder);
    expectPaths(TrustPathsFor({}, dir, QStringLiteral("/env/bundle"), {}, {}, builtIn), builtIn.file, dir);
    expectPaths(TrustPathsFor(ca, dir, {}, {}, {}, builtIn), ca, dir);
    // CURL_CA_BUNDLE wins over SSL_CERT_FILE and SSL_CERT_DIR, which are then not read.
    expectPaths(TrustPathsFor({}, {}, ca, QStringLiteral("/env/file"), QStringLiteral("/env/dir"), builtIn), ca,
                builtIn.folder);
    // SSL_CERT_FILE and SSL_CERT_DIR, each on its own.
    expectPaths(TrustPathsFor({}, {}, {}, ca, {}, builtIn), ca, builtIn.folder);
    expectPaths(TrustPathsFor({}, {}, {}, {}, dir, builtIn), builtIn.file, dir);
    expectPaths(TrustPathsFor({}, {}, {}, ca, dir, builtIn), ca, dir);
}

TEST(TrustPaths, AStoreIsBuiltOnceAndNotFromNothing) {
    const TestCertificates certificates;
    const TrustPaths paths{certificates.caFile(), QString()};
    X509_STORE* const store = SharedTrustStore(paths);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(SharedTrustStore(TrustPaths{certificates.caFile(), QString()}), store);
    EXPECT_EQ(SharedTrustStore(TrustPaths{QStringLiteral("/no/such/ca.pem"), QString()}), nullptr);
    // The system's paths always give a store (OpenSSL's defaults stand in).
    EXPECT_NE(SharedTrustStore(TrustPathsFor(QString(), QString())), nullptr);
}

} // namespace
