#include "MainThreadPost.h"

#include <QCoreApplication>

bool MainThreadPost::post(std::function<void()> call) const {
    // Under the lock, so that the receiver cannot be destroyed between the test and the post.
    std::lock_guard lock(mutex_);
    if (!receiver_)
        return false;
    return QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void MainThreadPost::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void MainThreadInbox::deliverPosted() {
    QCoreApplication::sendPostedEvents(&receiver_, QEvent::MetaCall);
}
