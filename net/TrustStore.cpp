#include "TrustStore.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

// The same bundle and folder libcurl would load for every handle on its own.
StorePtr loadSystemStore() {
    StorePtr store(X509_STORE_new());
    if (!store)
        return nullptr;
    bool loaded = false;
    if (CURL* probe = curl_easy_init()) {
        const char* bundle = nullptr;
        const char* folder = nullptr;
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
        curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
        if (bundle && X509_STORE_load_file(store.get(), bundle) == 1)
            loaded = true;
        if (folder && X509_STORE_load_path(store.get(), folder) == 1)
            loaded = true;
        curl_easy_cleanup(probe);
    }
    if (!loaded && X509_STORE_set_default_paths(store.get()) != 1)
        return nullptr;
    return store;
}

StorePtr loadCaFile(const QString& caFile) {
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile.toLocal8Bit().constData()) != 1)
        return nullptr;
    return store;
}

} // namespace

X509_STORE* SharedTrustStore(const QString& caFile) {
    static std::mutex mutex;
    static std::map<QString, StorePtr> stores;
    const std::lock_guard lock(mutex);
    auto found = stores.find(caFile);
    if (found == stores.end())
        found = stores.emplace(caFile, caFile.isEmpty() ? loadSystemStore() : loadCaFile(caFile)).first;
    return found->second.get();
}
