/*
 * Gives the shell tests one application object, timed callbacks and waits with a bound. The
 * application must exist before after or waitFor is used; the WaitGuard constructor sees to that.
 * Its watchdog ends a hung wait by setting the global UserAbort, and its destructor clears both
 * global flags, so no stop request reaches the next test.
 */
#include "tests/bench/support/test_app.h"

#include "bench/core/message_pump.h"
#include "bench/shell/zeb_application.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace testing_support {

void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    // Static because Qt keeps using argc and argv for as long as the application object lives.
    static int argc = 1;
    static char name[] = "zeb_shell_tests";
    static char* argv[] = {name, nullptr};
    new brenmo::zeb::TZebApplication(argc, argv);
}

void after(int ms, std::function<void()> fn)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
}

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(brenmo::testing::kEventWait);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

WaitGuard::WaitGuard()
{
    ensureApp();
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
        fired_ = true;
        brenmo::zeb::UserAbort = true;
    });
    watchdog_.start(brenmo::testing::kEventWait);
}

WaitGuard::~WaitGuard()
{
    watchdog_.stop();
    brenmo::zeb::UserAbort = false;
    brenmo::zeb::ApplicationClosing = false;
}

} // namespace testing_support
