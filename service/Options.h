#pragma once

#include <map>
#include <optional>
#include <string>

struct ServiceOptions {
    int port = 8089; // 0: any free port
    std::string bind = "127.0.0.1";
    std::string tlsCert;
    std::string tlsKey;
    bool tls13Only = false;
    int latencyMs = 0;
    int stallMs = 60000;
    int dripMs = 50;
    int threads = 4096;
    int keepAliveSeconds = 5;              // 0: a connection carries one request
    std::map<std::string, long long> keys; // empty: every key is accepted with the default quota
    std::optional<unsigned> faultMixSeed;
    std::optional<int> rateLimit; // most verification requests answered in any second
    int rateLimitRetryAfter = 1;  // the Retry-After seconds of a request above the limit
    std::optional<int> failAfter; // verification requests answered before every further one gets a 503
    bool everySecond429 = false;  // every second verification request gets a 429 without Retry-After
};

inline constexpr long long defaultQuota = 1000;

// Reads the command line. Prints the help or an error and returns nothing when the program
// should end; exitCode says how.
std::optional<ServiceOptions> ParseOptions(int argc, char** argv, int& exitCode);
