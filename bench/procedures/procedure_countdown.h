#pragma once
// The timed wait of the procedures: a one-second tick on the procedure clock counts the caller's
// counter down and ends the wait when it reaches zero, or at once when End is called (a stop).
// The counter belongs to the procedure (it shows it and sets it before a wait); the countdown
// only ticks it.
//
// Main thread only.

#include <QTimer>

#include <functional>

namespace brenmo::zeb {

class TProcedureCountdown {
public:
    // ONTICK runs after every decrement, before the wait may end.
    TProcedureCountdown(int& counter, std::function<void()> onTick);

    // Pumps until the counter has run down or End is called.
    void Wait();
    // Ends a running wait (and its timer) at once.
    void End();
    bool Waiting() const { return waiting_; }

private:
    void tick();

    int& counter_;
    std::function<void()> onTick_;
    QTimer timer_;
    bool waiting_ = false;
};

} // namespace brenmo::zeb
