/*
 * Keeps one libcurl share handle for each trust store, made at the first request for it and held
 * until the process ends, and counts resumed handshakes. The mutex in SharedTlsSessions covers
 * only lookup and creation; later use of a handle relies on the callbacks that libcurl locks
 * through.
 */
#include "TlsSessionCache.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

// A share handle with the locks libcurl asks for when several threads use it at once.
struct SessionShare {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    SessionShare() {
        handle = curl_share_init();
        if (!handle)
            return;
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, unlock);
        // libcurl hands this address back to the callbacks as user, so the object must stay where
        // it is; hence the deleted copying and the unique_ptr in the map.
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        if (curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
            curl_share_cleanup(handle);
            handle = nullptr;
        }
    }
    ~SessionShare() {
        if (handle)
            curl_share_cleanup(handle);
    }
    SessionShare(const SessionShare&) = delete;
    SessionShare& operator=(const SessionShare&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<SessionShare*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<SessionShare*>(user)->locks[data].unlock();
    }
};

std::atomic<long> resumedHandshakes{0};

} // namespace

CURLSH* SharedTlsSessions(const X509_STORE* store) {
    static std::mutex mutex;
    static std::map<const X509_STORE*, std::unique_ptr<SessionShare>> shares;
    const std::lock_guard lock(mutex);
    std::unique_ptr<SessionShare>& share = shares[store];
    // A share whose handle is null stays in the map too, so its creation is not tried again.
    if (!share)
        share = std::make_unique<SessionShare>();
    return share->handle;
}

long ResumedTlsHandshakes() {
    return resumedHandshakes.load();
}

void CountResumedTlsHandshake() {
    ++resumedHandshakes;
}
