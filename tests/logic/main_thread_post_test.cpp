// Calls posted from other threads reach the main thread in the order each thread posted them, and
// a thread that outlives the receiver touches nothing of it.
#include "MainThreadPost.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MainThreadPost, EveryThreadsCallsArriveOnTheMainThreadInTheOrderPosted) {
    constexpr int threads = 8;
    constexpr int callsEach = 500;
    MainThreadInbox inbox;
    std::vector<std::vector<int>> seen(threads);
    bool onlyMainThread = true;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    // The handle is fetched on the main thread and each poster keeps its own copy. t is copied
    // too, since the loop variable moves on while the threads run.
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t, post = inbox.post()] {
            for (int i = 0; i < callsEach; ++i)
                post->post([&, t, i] {
                    onlyMainThread = onlyMainThread && std::this_thread::get_id() == mainThread;
                    // seen and onlyMainThread have no lock: they are touched only inside posted
                    // calls, which must run one after another on the main thread.
                    seen[t].push_back(i);
                });
        });
    for (std::thread& poster : posters)
        poster.join();
    // The joins come first, so all 8 x 500 = 4000 calls are already posted and this one pass over
    // the events has to deliver them.
    QCoreApplication::processEvents();
    EXPECT_TRUE(onlyMainThread);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(callsEach)) << "thread " << t;
        // Order is promised per poster only; how the threads' calls mix is left open.
        for (int i = 0; i < callsEach; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(MainThreadPost, APostAfterTheInboxIsGoneIsDropped) {
    std::shared_ptr<MainThreadPost> post;
    bool ran = false;
    {
        MainThreadInbox inbox;
        post = inbox.post();
        EXPECT_TRUE(post->post([&ran] { ran = true; })); // still waiting when the inbox goes
    }
    // Starts as true, so the false expected below can only come from post().
    bool posted = true;
    std::thread([&] { posted = post->post([&ran] { ran = true; }); }).join();
    // A call that had stayed queued would run here, while ran still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(posted);
    EXPECT_FALSE(ran);
}

TEST(MainThreadPost, DeliverPostedRunsWhatHasArrivedWithoutTheEventLoop) {
    MainThreadInbox inbox;
    int ran = 0;
    std::thread([&ran, post = inbox.post()] {
        post->post([&ran] { ++ran; });
        post->post([&ran] { ++ran; });
    }).join();
    // No events are processed in this test, so both calls have to run inside deliverPosted itself.
    inbox.deliverPosted();
    EXPECT_EQ(ran, 2);
}

} // namespace
