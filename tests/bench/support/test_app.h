#pragma once
// The headless application the shell tests run in, and helpers for waits that must end.

#include "platform/qt/scripted_dialog_service.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace testing_support {

// Creates the bench application object once (offscreen platform).
void ensureApp();

// Calls FN on the main thread after MS milliseconds, from the event loop.
void after(int ms, std::function<void()> fn);

// Runs the event loop until DONE holds (looked at every 10 ms) or the tests' bound for an event
// has passed; whether DONE holds.
bool waitFor(const std::function<bool()>& done);

// While alive: a wait that hangs longer than the limit is ended by a stop request, so a
// broken test fails instead of running into the test time-out; also installs a scripted
// dialog service, so no box can block.
class WaitGuard {
public:
    WaitGuard();
    ~WaitGuard();
    bool fired() const { return fired_; }
    brenmo::ScriptedDialogService dialogs;

private:
    QTimer watchdog_;
    bool fired_ = false;
    brenmo::ScopedDialogService scope_{dialogs};
};

} // namespace testing_support
