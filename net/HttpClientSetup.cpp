#include "RequestClient.h"
#include "TrustStore.h"

#include <curl/curl.h>
#include <sys/resource.h>

#include <cstdio>
#include <mutex>

ClientOptions& TestClientOptions() {
    static ClientOptions options;
    return options;
}

void InitHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        // Thousands of workers each hold a socket or more (plus the resolver's), so use the
        // whole allowance the system grants.
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS))
            std::fputs("libcurl has no threaded resolver: a name lookup cannot be cut short by the connect "
                       "time-out\n",
                       stderr);
        if (!SharedTrustStore(QString()))
            std::fputs("The system's trusted root certificates could not be loaded; TLS requests will fail\n", stderr);
    });
}
