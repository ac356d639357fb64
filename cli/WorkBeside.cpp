#include "WorkBeside.h"

#include <chrono>
#include <future>

void RunBeside(const std::function<void()>& work, const std::function<void()>& pump) {
    using namespace std::chrono_literals;
    // Without a thread to spare (a low process limit) the work is deferred: it runs here, at get(),
    // and a stop signal waits for it.
    std::future<void> done = std::async(std::launch::async | std::launch::deferred, work);
    // A signal waits at most this long to be heard.
    while (done.wait_for(20ms) == std::future_status::timeout)
        pump();
    done.get();
}
