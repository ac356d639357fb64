// Figures of the request client, printed, never judged:
//   request_client_bench timeout          how late the read time-out fires (stall before and in the body)
//   request_client_bench http|https [N]   peak memory of the process for N (512) concurrent requests
// Run one kind per process: the peak memory is the process's high-water mark.
#include "CertHelpers.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns the kernel's figure as text with its unit, for printing only: a line "VmHWM:   20480 kB"
// gives "20480 kB". The result is empty if the file can't be opened or has no such line.
QString peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    }
    return {};
}

// Makes 20 requests one after another per scenario, so no request competes with another for the
// processor.
void timeoutOvershoot() {
    constexpr int timeoutMs = 300;
    RawFaultServer raw;
    for (const char* scenario : {"stallheaders", "stallbody"}) {
        std::vector<double> late;
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            FetchUrl(
                raw.urlFor(QString::fromLatin1(scenario)), timeoutMs, 1, [](const QString&) {}, ClientOptions());
            // Only the part beyond the limit is kept: a call that returns after 304.5 ms adds 4.5,
            // and one that returned early would add a negative number.
            late.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() - timeoutMs);
        }
        std::sort(late.begin(), late.end());
        // With 20 sorted samples the median is the one at index 10, the upper of the two middle
        // values.
        std::printf("read time-out %d ms, %s: overshoot min %.2f ms, median %.2f ms, max %.2f ms\n", timeoutMs,
                    scenario, late.front(), late[late.size() / 2], late.back());
    }
}

// The pointers are borrowed: the options and the counter must outlive the thread that uses the
// job.
struct Job {
    QString url;
    const ClientOptions* options;
    std::atomic<int>* failures;
};

// Thread entry point with the signature pthread_create needs. An answer without the valid status
// counts as a failure, whatever the cause; the counter is atomic because all workers share it.
void* fetch(void* argument) {
    const auto* job = static_cast<Job*>(argument);
    if (!FetchUrl(
             job->url, 30000, 1, [](const QString&) {}, *job->options)
             .text.contains(QStringLiteral("\"Status\":\"Valid\"")))
        ++*job->failures;
    return nullptr;
}

void concurrentPeak(bool tls, int count) {
    std::unique_ptr<TestCertificates> certificates;
    ClientOptions options;
    if (tls) {
        certificates = std::make_unique<TestCertificates>();
        options.extraCaFile = certificates->caFile();
    }
    ServiceFixture service(tls ? certificates->goodServer() : QStringList());
    const QString before = peakMemory();
    std::atomic<int> failures = 0;
    // Sized in full before the first thread starts, because each thread keeps a pointer to its
    // element and a reallocation would leave it dangling.
    std::vector<Job> jobs(size_t(count), Job{{}, &options, &failures});
    std::vector<pthread_t> threads(static_cast<size_t>(count));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // For 512 threads this reserves 128 MiB of stack address space in total; only touched pages
    // count towards the peak.
    pthread_attr_setstacksize(&attributes, 256 * 1024); // the workers' stack size
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        jobs[size_t(i)].url = service.baseUrl() + QStringLiteral("/CheckEmail/bench/valid.%1@example.com").arg(i);
        pthread_create(&threads[size_t(i)], &attributes, fetch, &jobs[size_t(i)]);
    }
    pthread_attr_destroy(&attributes);
    // Every worker must end before the counter is read and before the locals they point to are
    // destroyed.
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d concurrent %s requests: %.2f s, %d failed, peak memory before %s, after %s\n", count,
                tls ? "https" : "http", seconds, failures.load(), qPrintable(before), qPrintable(peakMemory()));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    InitHttpClient();
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray("timeout");
    // Text that isn't a number becomes 0 in atoi and is raised to 1, so at least one request is
    // made.
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 512;
    if (kind == "timeout")
        timeoutOvershoot();
    else if (kind == "http" || kind == "https")
        concurrentPeak(kind == "https", count);
    else
        std::fprintf(stderr, "usage: %s timeout | http [N] | https [N]\n", argv[0]);
    return 0;
}
