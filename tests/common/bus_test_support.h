#pragma once
// Qt application and bus helpers for tests that talk over the session bus (scripts/test gives
// every test run a private bus by dbus-run-session).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

#include "tests/support/test_waits.h"

namespace brenmo::test {

// The application object. Qt holds back the messages of its default session connection until
// the thread's event loop has run once, and then may deliver the held ones after newer ones:
// running the loop once here, before any test talks on that connection, keeps their order.
inline QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = [] {
        QCoreApplication* existing = QCoreApplication::instance();
        QCoreApplication* made = existing ? existing : new QCoreApplication(argc, argv);
        QDBusConnection::sessionBus();
        QCoreApplication::processEvents();
        return made;
    }();
    return *a;
}

// A second, independent connection to the session bus (a second client).
inline QDBusConnection otherConnection(const QString& name)
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

// Runs the event loop until the condition holds or the time-out ends; returns the condition.
// The condition is looked at after every batch of events (a signal from the bus is seen at
// once) and at least every few milliseconds, for conditions that other threads change.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
{
    app();
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { expired = true; });
    limit.start(static_cast<int>(timeout.count()));
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (expired)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace brenmo::test
