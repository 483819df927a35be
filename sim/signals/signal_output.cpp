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

void SignalOutput::endTrain(double t)
{
    if (kind_ == SignalKind::Frequency && on_)
        count_ = pulsesAt(t);
}

std::uint64_t SignalOutput::halfPeriodsAt(double t) const
{
    if (!on_ || kind_ != SignalKind::Frequency || t <= start_ || !(value_ > 0) || !std::isfinite(value_))
        return 0;
    // The product is exact for the round figures a bench uses; the small allowance keeps a
    // pulse that falls due exactly at t from being lost to rounding.
    double halves = std::floor(2 * ((t - start_) * value_ + 1e-9));
    if (count_ && halves >= 2 * static_cast<double>(*count_))
        return 2 * *count_;
    if (halves >= 9e18) // a train older than any bench: keep the conversion defined
        halves = 9e18;
    return static_cast<std::uint64_t>(halves);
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
