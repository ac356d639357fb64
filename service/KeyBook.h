#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// The API keys the service knows and what is left of their quotas.
class KeyBook {
public:
    // Empty: every key is known and starts with the default quota.
    explicit KeyBook(std::map<std::string, long long> keys);
    bool knows(const std::string& key) const;
    void useOne(const std::string& key);
    long long quota(const std::string& key);

private:
    long long& entry(const std::string& key);

    const bool open_;
    mutable std::mutex mutex_;
    std::map<std::string, long long> quotas_;
};

// A key as it may appear in a log or an answer: its first two characters and "***".
std::string MaskKey(const std::string& key);
