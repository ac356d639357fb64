// What the worker model costs the system before any work: one detached thread with a 256 KiB
// stack per line, started on a 1 ms grid as --rate 1000 does, that holds for as long as an answer
// takes and then wakes the main thread through an event counter, as a posted result does. Prints
// the process's CPU per line, the floor under ravelmont-verify's CPU per address.
//   thread_floor_bench [LINES (20000)] [HOLD_MS (20)]

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

int wakeUp = -1;
std::chrono::milliseconds hold{20};

void* worker(void*) {
    std::this_thread::sleep_for(hold);
    const std::uint64_t one = 1;
    if (write(wakeUp, &one, sizeof one) != sizeof one)
        std::abort();
    return nullptr;
}

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
    hold = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 20);
    wakeUp = eventfd(0, EFD_NONBLOCK);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    int started = 0;
    std::uint64_t ended = 0;
    while (ended < std::uint64_t(lines)) {
        if (started < lines && Clock::now() >= next) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, worker, nullptr) != 0)
                std::abort();
            ++started;
            next += std::chrono::milliseconds(1);
            continue;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd events{wakeUp, POLLIN, 0};
        poll(&events, 1, started < lines ? int(std::max<long>(wait, 0)) : -1);
        std::uint64_t count = 0;
        if (read(wakeUp, &count, sizeof count) == sizeof count)
            ended += count;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double user = seconds(usage.ru_utime), system = seconds(usage.ru_stime);
    std::printf("%d threads, held %lld ms each: CPU %.2f s (user %.2f, system %.2f), %.3f ms per line\n", lines,
                static_cast<long long>(hold.count()), user + system, user, system, 1000 * (user + system) / lines);
}
