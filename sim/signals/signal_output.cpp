#include "sim/signals/signal_output.h"

#include <cmath>

namespace brenmo::sim {

void SignalOutput::setLevel(double value)
{
    value_ = value;
    on_ = true;
}

void SignalOutput::startPulses(double hz, std::optional<std::uint64_t> count, double start)
{
    value_ = hz;
    count_ = count;
    start_ = start;
    on_ = true;
    ++train_;
}

void SignalOutput::switchOn(double now)
{
    start_ = now;
    on_ = true;
    ++train_;
}

std::uint64_t SignalOutput::pulsesAt(double t) const
{
    if (!on_ || kind_ != SignalKind::Frequency || t <= start_ || value_ <= 0)
        return 0;
    // The product is exact for the round figures a bench uses; the small allowance keeps a
    // pulse that falls due exactly at t from being lost to rounding.
    double periods = std::floor((t - start_) * value_ + 1e-9);
    if (count_ && periods >= static_cast<double>(*count_))
        return *count_;
    if (periods >= 9e18) // a train older than any bench: keep the conversion defined
        periods = 9e18;
    return static_cast<std::uint64_t>(periods);
}

double SignalOutput::frequencyAt(double t) const
{
    if (!on_ || t < start_)
        return 0;
    if (count_ && pulsesAt(t) >= *count_)
        return 0;
    return value_;
}

} // namespace brenmo::sim
