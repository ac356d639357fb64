/*
 * Turns whatever the work throws into a value, so both paths, threaded and fallback, end in the
 * same posted continuation.
 */
#include "WorkBeside.h"

#include <system_error>
#include <thread>

namespace {

std::exception_ptr runCatching(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // An exception escaping a thread's function would terminate the program.
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

void RunBeside(std::function<void()> work, const std::shared_ptr<MainThreadPost>& post,
               std::function<void(std::exception_ptr)> then) {
    // Shared, not moved into the thread's lambda, so the fallback still has the work when the
    // thread fails to start.
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    try {
        // Detached: a program that ends meanwhile does not wait for the work.
        std::thread([shared, post, then] {
            std::exception_ptr failure = runCatching(*shared);
            post->post([then, failure] { then(failure); });
        }).detach();
    } catch (const std::system_error&) {
        // The capture's initializer runs the work before anything is posted.
        post->post([then, failure = runCatching(*shared)] { then(failure); });
    }
}
