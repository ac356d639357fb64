#include "WorkBeside.h"

#include <chrono>
#include <future>

void RunBeside(const std::function<void()>& work, const std::function<void()>& pump) {
    using namespace std::chrono_literals;
    std::future<void> done = std::async(std::launch::async, work);
    // A signal waits at most this long to be heard.
    while (done.wait_for(20ms) != std::future_status::ready)
        pump();
    done.get();
}
