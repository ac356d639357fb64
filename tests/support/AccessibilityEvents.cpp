/*
 * Puts itself between the widgets and Qt's accessibility layer and keeps a copy of each event sent
 * while a recording is on. Both replaced functions look up Qt's own version once and pass the call
 * on to it. The list, the clock and the switch are shared by the whole program, so a second
 * AccessibilityEvents object would empty the first one's list, and the end of either would stop
 * both.
 */
#include "AccessibilityEvents.h"

#include <QMessageBox>
#include <QWidget>
#include <dlfcn.h>

namespace {
std::vector<AccessibilityEvents::Event> recorded;
QElapsedTimer sinceStart;
bool recording = false;

// RTLD_NEXT searches the libraries loaded after the program, so it finds Qt's definition; calling
// the function by name would come back to the replacement. The symbol is the mangled name and must
// match the signature exactly, or dlsym returns null.
template <typename F> F next(const char* symbol) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

// What a bridge would pass on of the event's own text or value.
QString said(QAccessibleEvent* event) {
    switch (event->type()) {
    case QAccessible::TextInserted:
        return static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
    case QAccessible::TextRemoved:
        return static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
    case QAccessible::TextUpdated: {
        auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
        return update->textRemoved() + update->textInserted();
    }
    case QAccessible::ValueChanged:
        return static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    default:
        return {};
    }
}
// A bridge reads the new name or description as the event leaves.
QString named(QAccessibleEvent* event) {
    const bool name = event->type() == QAccessible::NameChanged;
    if (!name && event->type() != QAccessible::DescriptionChanged)
        return {};
    QAccessibleInterface* iface = event->accessibleInterface();
    return iface ? iface->text(name ? QAccessible::Name : QAccessible::Description) : QString();
}
} // namespace

// Qt's own two functions, replaced in the test program: the widgets call them in the Qt library,
// and the program's definitions come first.
bool QAccessible::isActive() {
    static const auto real = next<bool (*)()>("_ZN11QAccessible8isActiveEv");
    return recording || real();
}

void QAccessible::updateAccessibility(QAccessibleEvent* event) {
    static const auto real =
        next<void (*)(QAccessibleEvent*)>("_ZN11QAccessible19updateAccessibilityEP16QAccessibleEvent");
    if (recording) {
        QObject* object = event->object();
        const auto* widget = qobject_cast<const QWidget*>(object);
        const auto* box = qobject_cast<const QMessageBox*>(object);
        // A widget that announces its own hiding is naturally no longer visible, so that event is
        // not marked.
        const bool hidden = widget && !widget->isVisible() && event->type() != QAccessible::ObjectHide;
        // Everything is read now, because the object may be gone when the test looks; the QPointer
        // is then null, but the strings stay.
        recorded.push_back({sinceStart.elapsed(), event->type(), object,
                            !object || object->objectName().isEmpty()
                                ? QString::fromLatin1(object ? object->metaObject()->className() : "?")
                                : object->objectName(),
                            QString::fromLatin1(object ? object->metaObject()->className() : "?"), hidden,
                            box ? box->text() : QString(), said(event), event->child(), named(event)});
    }
    real(event);
}

AccessibilityEvents::AccessibilityEvents() {
    clear();
    recording = true;
}

AccessibilityEvents::~AccessibilityEvents() {
    recording = false;
}

// The reference is to the live list: an event sent during a loop over it can invalidate the
// iterators.
const std::vector<AccessibilityEvents::Event>& AccessibilityEvents::events() const {
    return recorded;
}

qint64 AccessibilityEvents::elapsed() const {
    return sinceStart.elapsed();
}

// Also restarts the clock, so later events count their milliseconds from here.
void AccessibilityEvents::clear() {
    recorded.clear();
    sinceStart.start();
}
