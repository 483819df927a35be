#pragma once
// The simulator's own time. Procedures wait for minutes (settling, pulse trains, clock checks);
// one factor, BRENMO_TIME_SCALE, makes the whole simulated bench run faster than real time
// (60: a simulated minute lasts a real second), and the bench program scales its waits by the
// same factor. Device clocks, measuring cycles and pulse trains read this clock; line timing
// (baud pacing, frame gaps) is physical and never scaled.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace brenmo::sim {

class SimClock {
public:
    using RealClock = std::chrono::steady_clock;
    using RealNow = std::function<RealClock::time_point()>;

    // Time starts at 0 now; `realNow` is replaceable so tests can step real time by hand.
    explicit SimClock(double scale = 1.0, RealNow realNow = RealClock::now);

    double scale() const { return scale_; }
    // Simulated seconds since the clock was made.
    double now() const;
    // From now on the clock runs at SCALE (a positive finite number; anything else is ignored).
    // Simulated time goes on from where it stands, never jumps: whatever runs on it (a pulse
    // train, a device's clock, a measuring cycle) carries on at the new pace.
    void setScale(double scale);

private:
    double scale_;
    RealNow realNow_;
    RealClock::time_point origin_;
    double simAtOrigin_ = 0; // simulated seconds at origin_
};

// The scale of BRENMO_TIME_SCALE: 1 when unset; nothing (with a message) when it is not a
// positive finite number.
std::optional<double> timeScaleFromText(const char* text, std::string& error);
std::optional<double> timeScaleFromEnvironment(std::string& error);

} // namespace brenmo::sim
