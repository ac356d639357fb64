/*
 * Keeps the remaining quota of each key under one mutex; a key not seen before gets its entry,
 * with the default quota, on first use.
 */
#include "KeyBook.h"

#include "Options.h"

// open_ is declared before quotas_, so keys is tested before it is moved from.
KeyBook::KeyBook(std::map<std::string, long long> keys) : open_(keys.empty()), quotas_(std::move(keys)) {}

bool KeyBook::knows(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    return open_ || quotas_.count(key) > 0;
}

// The caller must hold the mutex, also while it uses the returned reference.
long long& KeyBook::entry(const std::string& key) {
    return quotas_.try_emplace(key, defaultQuota).first->second;
}

void KeyBook::useOne(const std::string& key) {
    const std::lock_guard lock(mutex_);
    long long& left = entry(key);
    if (left > 0)
        --left;
}

long long KeyBook::quota(const std::string& key) {
    const std::lock_guard lock(mutex_);
    return entry(key);
}

std::string MaskKey(const std::string& key) {
    return key.substr(0, 2) + "***";
}
