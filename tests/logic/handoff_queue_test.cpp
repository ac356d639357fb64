/*
 * Runs a window's cross-thread queue without a real GUI. Work handed over by another thread waits
 * until the main thread calls pump, while work handed over on the main thread runs inside the
 * call. The tests record order and completion in captured locals, and pump by hand to decide when
 * waiting work runs.
 */
#include "FakeWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A batch [A, B] in which A makes a worker queue C and then pumps must run C inside A, before B.
TEST(HandoffQueue, NestedPumpRunsNewerItemsBeforeTheRestOfItsBatch) {
    FakeWindow window;
    QStringList order;
    std::thread producer([&] {
        window.queue([&] {
            order << QStringLiteral("A starts");
            // Joining here makes sure C is queued before the nested pump looks for it.
            std::thread([&] { window.queue([&] { order << QStringLiteral("C"); }); }).join();
            window.pump();
            order << QStringLiteral("A ends");
        });
        window.queue([&] { order << QStringLiteral("B"); });
    });
    // A and B are both waiting before the first pump, so they form one batch.
    producer.join();
    window.pump();
    EXPECT_EQ(order, QStringList({QStringLiteral("A starts"), QStringLiteral("C"), QStringLiteral("A ends"),
                                  QStringLiteral("B")}));
}

TEST(HandoffQueue, MainThreadHandoffsRunAtOnce) {
    FakeWindow window;
    int ran = 0;
    window.queue([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    window.synchronize([&] { ++ran; });
    EXPECT_EQ(ran, 2);
}

TEST(HandoffQueue, SynchronizeBlocksTheWorkerUntilTheMainThreadRanIt) {
    FakeWindow window;
    std::atomic<bool> returned = false;
    bool ran = false;
    std::thread worker([&] {
        window.synchronize([&] { ran = true; });
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(ran);
    // Joining without pumping would deadlock, since the worker waits for this thread.
    while (!returned) {
        window.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(HandoffQueue, AnItemThatThrowsStillReleasesItsWorkerAndTheRestOfTheBatchRuns) {
    FakeWindow window;
    bool laterRan = false;
    std::atomic<bool> returned = false;
    std::thread worker([&] {
        window.synchronize([] { throw std::runtime_error("boom"); });
        returned = true;
    });
    while (!returned) {
        window.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    // A second thread is needed because an item queued here would run at once.
    std::thread([&] { window.queue([&] { laterRan = true; }); }).join();
    window.pump();
    EXPECT_TRUE(laterRan);
}

} // namespace
