#include "sim/signals/pulse_tally.h"

#include <algorithm>

namespace brenmo::sim {

double PulseTally::take(const SignalReading& r)
{
    if (r.state == SignalReading::State::Unwired) {
        mark_.reset();
        return 0;
    }
    if (r.state != SignalReading::State::Live)
        return 0; // no pulses; a train that starts later is a new train
    double pulses = mark_ && mark_->train == r.train ? std::max(0.0, r.pulses - mark_->pulses) : r.pulses;
    mark_ = Mark{r.train, r.pulses};
    return pulses;
}

} // namespace brenmo::sim
