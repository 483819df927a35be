#include "bench/procedures/controller_programming.h"

#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/devices/prog.h"

namespace brenmo::zeb {

namespace {

// The result of one status read of the poll: its own answer's result, however many other
// manager-level answers end the wait before it.
int PollStatus(TProg& unit, const TControllerProgrammingSteps& steps)
{
    unit.ForgetStatus();
    unit.ReadDeviceStatus();
    do
        steps.AwaitManager();
    while (!unit.StatusAnswered());
    return unit.StatusResult();
}

[[noreturn]] void FailSilently()
{
    LastErr.Clear();
    LastErr.Raise("");
}

} // namespace

void ProgramControllerThroughUnit(TProg& unit, const TControllerProgrammingSteps& steps)
{
    steps.DoLog(QStringLiteral("Программирование контроллера"));
    steps.AwaitUnit(unit.StartProgramming());
    int result = kResultBusy;
    while (result == kResultBusy) {
        steps.Countdown(kProgrammerPollSeconds);
        result = PollStatus(unit, steps);
    }
    if (result != 0) {
        // No status came: an earlier status 0 in the model must not pass for this run's.
        steps.DoLog(MBResultText(result));
        FailSilently();
    }
    for (const QString& line : unit.GetProgStatusText())
        steps.DoLog(line);
    if (unit.GetProgStatus() != 0)
        FailSilently();
}

} // namespace brenmo::zeb
