#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// Receives the calls posted to the main thread and runs each as its event comes.
class MainThreadReceiver : public QObject {
protected:
    bool event(QEvent* event) override;
};

// The one ordered way from other threads to an object on the main thread: each call is posted to
// the receiver as an event of Qt's queue and runs there, in the order posted, from the event
// loop. Nobody waits for it. Once closed (the receiver going away), posts are dropped, so a thread
// that outlives the receiver touches nothing of it.
class MainThreadPost {
public:
    explicit MainThreadPost(MainThreadReceiver* receiver) : receiver_(receiver) {}

    // Any thread. False when the post was dropped.
    bool post(std::function<void()> call) const;
    // Main thread, before the receiver is destroyed.
    void close();

private:
    mutable std::mutex mutex_;
    MainThreadReceiver* receiver_;
};

// A receiver on the main thread with its post, closed when the owner goes.
class MainThreadInbox {
public:
    MainThreadInbox() : post_(std::make_shared<MainThreadPost>(&receiver_)) {}
    ~MainThreadInbox() { post_->close(); }
    MainThreadInbox(const MainThreadInbox&) = delete;
    MainThreadInbox& operator=(const MainThreadInbox&) = delete;

    // What other threads keep to post here; it outlives the inbox safely.
    std::shared_ptr<MainThreadPost> post() const { return post_; }
    // The context of queued calls and timers that must not outlive the owner.
    QObject* receiver() { return &receiver_; }
    // Runs what was already posted here, now (a program about to end records what has arrived).
    void deliverPosted();

private:
    MainThreadReceiver receiver_;
    std::shared_ptr<MainThreadPost> post_;
};
