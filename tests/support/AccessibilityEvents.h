#pragma once

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <vector>

// Records every accessibility event the program's widgets send, in-process, as the desktop's
// accessibility bus would receive them from the window. While a recording lives, Qt answers that
// assistive technology listens (QAccessible::isActive()), as it does when a screen reader runs, so
// the widgets send all they would send to one. One recording at a time.
class AccessibilityEvents {
public:
    struct Event {
        qint64 ms; // since the recording started
        QAccessible::Event type;
        QPointer<QObject> object;
        QString sender;    // the object's name, or its class when it has none
        QString className; // the object's class
        bool hidden;       // sent by a widget that was not shown at the time
        QString text;      // a message box's text
        QString said;      // the text or value the event carries (inserted, removed, new value)
        int child;         // the child the event is about, or -1 for the object itself
        QString named;     // a name or description change: the new name or description
    };

    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    const std::vector<Event>& events() const;
    qint64 elapsed() const;
    void clear();
};
