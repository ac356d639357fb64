#pragma once

#include "MainThreadPost.h"

#include <exception>
#include <functional>
#include <memory>

// Runs work on a thread of its own, so that the main thread's event loop goes on (a stop signal
// is heard during long work, reading and matching a large list, and may end the program
// meanwhile); then runs then on the main thread through post, with what work threw. Without a
// thread to spare, work runs here first, and a stop signal waits for it.
void RunBeside(std::function<void()> work, const std::shared_ptr<MainThreadPost>& post,
               std::function<void(std::exception_ptr)> then);
