#include "sim/sim_clock.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace brenmo::sim {

SimClock::SimClock(double scale, RealNow realNow)
    : scale_(scale), realNow_(std::move(realNow)), origin_(realNow_())
{
}

double SimClock::now() const
{
    std::chrono::duration<double> real = realNow_() - origin_;
    return simAtOrigin_ + real.count() * scale_;
}

void SimClock::setScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return;
    const RealClock::time_point real = realNow_();
    simAtOrigin_ += std::chrono::duration<double>(real - origin_).count() * scale_;
    origin_ = real;
    scale_ = scale;
}

std::optional<double> timeScaleFromText(const char* text, std::string& error)
{
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    double scale = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(scale) || scale <= 0) {
        error = fmt::format("BRENMO_TIME_SCALE \"{}\" is not a positive number", text);
        return std::nullopt;
    }
    return scale;
}

std::optional<double> timeScaleFromEnvironment(std::string& error)
{
    return timeScaleFromText(std::getenv("BRENMO_TIME_SCALE"), error);
}

} // namespace brenmo::sim
