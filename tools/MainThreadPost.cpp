#include "MainThreadPost.h"

#include <QCoreApplication>
#include <QEvent>
#include <exception>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

const QEvent::Type callEventType = QEvent::Type(QEvent::registerEventType());

class CallEvent : public QEvent {
public:
    explicit CallEvent(std::function<void()> call) : QEvent(callEventType), call(std::move(call)) {}
    const std::function<void()> call;
};

// Qt hands a posted event over under a lock of its own, which ThreadSanitizer does not see in the
// uninstrumented library: it is told here that what the poster wrote is seen by the receiver.
void handedOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#endif
}

void takenOver([[maybe_unused]] void* event) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#endif
}

} // namespace

bool MainThreadReceiver::event(QEvent* event) {
    takenOver(event); // before the event is read at all
    if (event->type() != callEventType)
        return QObject::event(event);
    // Nothing may escape into the event loop; the callers catch what they can act on.
    try {
        static_cast<CallEvent*>(event)->call();
    } catch (const std::exception& e) {
        qCritical("A call posted to the main thread failed: %s", e.what());
    }
    return true;
}

bool MainThreadPost::post(std::function<void()> call) const {
    auto* event = new CallEvent(std::move(call));
    // Under the lock, so that the receiver cannot be destroyed between the test and the post.
    std::lock_guard lock(mutex_);
    if (!receiver_) {
        delete event;
        return false;
    }
    handedOver(event);
    QCoreApplication::postEvent(receiver_, event);
    return true;
}

void MainThreadPost::close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void MainThreadInbox::deliverPosted() {
    QCoreApplication::sendPostedEvents(&receiver_, callEventType);
}
