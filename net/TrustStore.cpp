/*
 * Decides which certificate bundle and folder a request trusts, and loads them into OpenSSL stores
 * shared by the whole process. TrustPathsFor() merges options, environment and libcurl's defaults
 * into a pair of paths, and SharedTrustStore() uses that pair as the key of its cache. The
 * built-in and system paths are worked out once, at first use. The cache owns the stores, so
 * callers get a pointer they must not free.
 */
#include "TrustStore.h"

#include <QDir>
#include <QRegularExpression>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;
using Key = std::pair<QString, QString>;

// The bundle and folder libcurl would load for every handle on its own.
const TrustPaths& builtInPaths() {
    static const TrustPaths paths = [] {
        TrustPaths found;
        if (CURL* probe = curl_easy_init()) {
            const char* bundle = nullptr;
            const char* folder = nullptr;
            curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
            curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
            // libcurl gives a null pointer where it has no default; that becomes an empty path,
            // which loadStore() skips.
            found.file = bundle ? QString::fromLocal8Bit(bundle) : QString();
            found.folder = folder ? QString::fromLocal8Bit(folder) : QString();
            curl_easy_cleanup(probe);
        }
        return found;
    }();
    return paths;
}

// The paths a request without --cacert and --capath trusts: the built-in ones, or what the
// environment names.
const TrustPaths& systemPaths() {
    static const TrustPaths paths =
        TrustPathsFor({}, {}, qEnvironmentVariable("CURL_CA_BUNDLE"), qEnvironmentVariable("SSL_CERT_FILE"),
                      qEnvironmentVariable("SSL_CERT_DIR"), builtInPaths());
    return paths;
}

StorePtr loadStore(const TrustPaths& paths, bool system) {
    StorePtr store(X509_STORE_new());
    if (!store)
        return nullptr;
    bool loaded = false;
    if (!paths.file.isEmpty() && X509_STORE_load_file(store.get(), paths.file.toLocal8Bit().constData()) == 1)
        loaded = true;
    if (!paths.folder.isEmpty() && X509_STORE_load_path(store.get(), paths.folder.toLocal8Bit().constData()) == 1)
        loaded = true;
    // One source that loads is enough. Paths a request chose itself get no fallback, so a bundle
    // that can't be read never silently widens trust to the system's certificates.
    if (!loaded && (!system || X509_STORE_set_default_paths(store.get()) != 1))
        return nullptr;
    return store;
}

} // namespace

int CertificatesInFile(const QString& file) {
    const StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), file.toLocal8Bit().constData()) != 1)
        return 0;
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    int certificates = 0;
    // A PEM file may also bring revocation lists into the store; only the certificates are
    // counted.
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        certificates += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509 ? 1 : 0;
    return certificates;
}

bool HoldsHashedCertificates(const QString& folder) {
    // Only names are compared, not contents: "0a1b2c3d.0" matches, "0A1B2C3D.0" and "ca.pem"
    // don't.
    static const QRegularExpression hashedName(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Readable);
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return hashedName.match(name).hasMatch(); });
}

TrustPaths TrustPathsFor(const QString& caFile, const QString& caPath, const QString& curlCaBundle,
                         const QString& sslCertFile, const QString& sslCertDir, const TrustPaths& builtIn) {
    TrustPaths paths = builtIn;
    // Each option replaces its own half only: with caFile "/a.pem" and a built-in folder "/certs",
    // the result is "/a.pem" and "/certs".
    if (!caFile.isEmpty() || !caPath.isEmpty()) {
        if (!caFile.isEmpty())
            paths.file = caFile;
        if (!caPath.isEmpty())
            paths.folder = caPath;
    } else if (!curlCaBundle.isEmpty()) {
        // The built-in folder stays, and both SSL_CERT variables are ignored.
        paths.file = curlCaBundle;
    } else {
        if (!sslCertFile.isEmpty())
            paths.file = sslCertFile;
        if (!sslCertDir.isEmpty())
            paths.folder = sslCertDir;
    }
    return paths;
}

TrustPaths TrustPathsFor(const QString& caFile, const QString& caPath) {
    if (caFile.isEmpty() && caPath.isEmpty())
        return systemPaths();
    return TrustPathsFor(caFile, caPath, {}, {}, {}, builtInPaths());
}

X509_STORE* SharedTrustStore(const TrustPaths& paths) {
    static std::mutex mutex;
    static std::map<Key, StorePtr> stores;
    Key key{paths.file, paths.folder};
    // The lock is held while loading, so threads that ask for the same paths at once share one
    // load.
    const std::lock_guard lock(mutex);
    auto found = stores.find(key);
    if (found == stores.end()) {
        const TrustPaths& system = systemPaths();
        const bool isSystem = paths.file == system.file && paths.folder == system.folder;
        // A failed load is kept as a null entry, so later calls with these paths return nullptr
        // without trying again.
        found = stores.emplace(std::move(key), loadStore(paths, isSystem)).first;
    }
    return found->second.get();
}
