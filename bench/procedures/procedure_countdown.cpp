/*
 * Counts the caller's counter down on a repeating timer while Wait pumps until End clears
 * waiting_.
 */
#include "bench/procedures/procedure_countdown.h"

#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"

namespace brenmo::zeb {

TProcedureCountdown::TProcedureCountdown(int& counter, std::function<void()> onTick)
    : counter_(counter), onTick_(std::move(onTick))
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void TProcedureCountdown::Wait()
{
    waiting_ = true;
    timer_.start(ScaledMilliseconds(1000));
    WaitUntil([this] { return !waiting_; });
}

void TProcedureCountdown::End()
{
    timer_.stop();
    waiting_ = false;
}

void TProcedureCountdown::tick()
{
    --counter_;
    if (onTick_)
        onTick_();
    // A counter that starts at 0 still waits one tick: it falls to -1, which this comparison
    // catches.
    if (counter_ <= 0)
        End();
}

} // namespace brenmo::zeb
