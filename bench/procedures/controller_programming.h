#pragma once
// ProgramController of the 024 measuring board: the bench's programmer unit (TProg) flashes the
// board's controller. The unit is told to start, then its status is polled every 3 s while it
// answers "busy" (result 8); the run has succeeded only when a status read of this poll was
// answered (result 0) with status 0. A lost answer, any other error result or a non-zero status
// fails the step silently (an empty error text): the wizard shows its own text for it.
//
// The waits belong to the procedure and come in through the steps. Main thread only.

#include <QString>

#include <functional>

namespace brenmo::zeb {

class TProg;
class TModBusManager;

struct TControllerProgrammingSteps {
    std::function<void(const QString&)> DoLog;
    // The unit's programming transaction was sent (SENT) or not: wait for its answer.
    std::function<void(bool sent)> AwaitUnit;
    // A countdown of SECONDS.
    std::function<void(int seconds)> Countdown;
    // An answer to a manager-level request (the status read).
    std::function<void()> AwaitManager;
};

inline constexpr int kProgrammerPollSeconds = 3;
// The Modbus result "Прибор занят" (slave device busy).
inline constexpr int kResultBusy = 8;

// Raises through LastErr: silently when the unit refuses or loses the run; the operator's stop
// raises from the waits as always.
void ProgramControllerThroughUnit(TProg& unit, const TControllerProgrammingSteps& steps);

} // namespace brenmo::zeb
