/*
 * Prepares the process for many concurrent requests: libcurl's global state first, then the
 * descriptor limit, then an early load of the trust store, which later callers of SharedTrustStore
 * find cached. A limit, resolver or store that falls short is reported on standard error and the
 * setup goes on.
 */
#include "RequestClient.h"
#include "TrustStore.h"

#include <QFile>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// The most descriptors the kernel lets a process have, whatever its hard limit says.
rlim_t systemDescriptorCeiling() {
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    bool ok = false;
    // Without a readable number ok ends up false, and RLIM_INFINITY then leaves the hard limit
    // alone to decide.
    const qulonglong ceiling = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toULongLong(&ok) : 0;
    return ok && ceiling > 0 ? rlim_t(ceiling) : RLIM_INFINITY;
}

} // namespace

bool RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    // The smaller bound counts: a hard limit of 4096 under a ceiling of 1048576 gives 4096.
    const rlim_t wanted = std::min(limit.rlim_max, systemDescriptorCeiling());
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    // The limit is read back, so true means that the kernel reports the wanted value.
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur == wanted;
}

void InitHttpClient() {
    // Threads that arrive during the first call wait here until the setup has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        // Every worker holds up to three descriptors while its request runs, so use the whole
        // allowance the system grants.
        if (!RaiseOpenFileLimit()) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            std::fprintf(stderr,
                         "The open-file limit could not be raised to its hard limit; it stays at %llu, enough for "
                         "about %llu workers at once\n",
                         static_cast<unsigned long long>(limit.rlim_cur),
                         static_cast<unsigned long long>(limit.rlim_cur / 3));
        }
        if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_ASYNCHDNS))
            std::fputs("libcurl has no threaded resolver: a name lookup cannot be cut short by the connect "
                       "time-out\n",
                       stderr);
        if (!SharedTrustStore(TrustPathsFor(QString(), QString())))
            std::fputs("The system's trusted root certificates could not be loaded; TLS requests will fail\n", stderr);
    });
}
