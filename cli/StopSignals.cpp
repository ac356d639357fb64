#include "StopSignals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// One byte per signal, from the waiting thread to the main thread. Never closed: the waiting
// thread may still write while the program ends.
int signalPipe[2] = {-1, -1};

bool ignoredAtStart(int signal) {
    struct sigaction action {};
    return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// A hang-up or an interrupt that was ignored when the program started (nohup, a background job of
// a script) stays ignored: the user made the job immune to it. SIGTERM is always heard.
sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGHUP})
        if (!ignoredAtStart(signal))
            sigaddset(&set, signal);
    sigaddset(&set, SIGTERM);
    return set;
}

// The main thread takes a signal up within 500 ms at the latest while it works normally. One
// that stays unheard much longer means the main thread is stuck (a write to a pipe nobody reads):
// the program ends from here then, as a second signal would.
void endWhenUnheard() {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        int unread = 0;
        if (::ioctl(signalPipe[0], FIONREAD, &unread) != 0 || unread == 0)
            return;
        std::this_thread::sleep_for(50ms);
    }
    std::_Exit(1);
}

} // namespace

void StopSignals::takeOver() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make a pipe for the stop signals");
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) {
                const char byte = 1;
                while (::write(signalPipe[1], &byte, 1) < 0 && errno == EINTR) {
                }
                endWhenUnheard();
            }
        }
    }).detach();
}

StopSignals::StopSignals(std::function<void()> onStop, std::function<void()> onAbort)
    : onStop_(std::move(onStop)), onAbort_(std::move(onAbort)) {
    if (signalPipe[0] < 0)
        throw std::logic_error("StopSignals::takeOver() was not called");
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { received(); });
}

StopSignals::~StopSignals() = default;

void StopSignals::received() {
    char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // Several signals may wait in the pipe: each is counted once.
            if (++count_ == 1)
                onStop_();
            else
                onAbort_();
        }
    }
}
