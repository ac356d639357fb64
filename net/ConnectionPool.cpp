#include "ConnectionPool.h"

#include <algorithm>

// A share handle with a lock per kind of data, as libcurl asks for when threads use it at once.
struct ConnectionPool::Share {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Share() {
        handle = curl_share_init();
        if (!handle)
            return;
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        // Not the connection cache: libcurl does not support one shared by concurrent threads (a
        // connection can pass between two transfers unguarded). Connections stay instead in the
        // multi handle that made them, which one worker at a time takes from the pool.
        for (const curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION})
            if (curl_share_setopt(handle, CURLSHOPT_SHARE, data) != CURLSHE_OK) {
                curl_share_cleanup(handle);
                handle = nullptr;
                return;
            }
    }
    ~Share() {
        if (handle)
            curl_share_cleanup(handle);
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Share*>(user)->locks[data].unlock(); }
};

namespace {

std::atomic<long> resumedHandshakes{0};

} // namespace

ConnectionPool::ConnectionPool(int connectionLimit) : limit_(std::max(connectionLimit, 1)) {}

ConnectionPool::~ConnectionPool() {
    for (const auto& [store, multis] : idleMultis_)
        for (CURLM* multi : multis)
            curl_multi_cleanup(multi);
}

void ConnectionPool::setConnectionLimit(int limit) {
    limit_ = std::max(limit, 1);
}

CURLSH* ConnectionPool::shareFor(const X509_STORE* store) {
    const std::lock_guard lock(mutex_);
    std::unique_ptr<Share>& share = shares_[store];
    if (!share)
        share = std::make_unique<Share>();
    return share->handle;
}

CURLM* ConnectionPool::takeMulti(const X509_STORE* store) {
    {
        const std::lock_guard lock(mutex_);
        if (std::vector<CURLM*>& idle = idleMultis_[store]; !idle.empty()) {
            CURLM* multi = idle.back();
            idle.pop_back();
            return multi;
        }
    }
    return curl_multi_init();
}

void ConnectionPool::giveBackMulti(const X509_STORE* store, CURLM* multi) {
    {
        const std::lock_guard lock(mutex_);
        if (std::vector<CURLM*>& idle = idleMultis_[store]; idle.size() < size_t(limit_.load())) {
            idle.push_back(multi);
            return;
        }
    }
    curl_multi_cleanup(multi);
}

long ResumedTlsHandshakes() {
    return resumedHandshakes.load();
}

void CountResumedTlsHandshake() {
    ++resumedHandshakes;
}
