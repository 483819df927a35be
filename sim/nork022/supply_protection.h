#pragma once
// A primary board's protection of its pressure transducers' supply, as the bench control board
// drives it through a pin: raising the pin trips it (the board reports it in its global-error
// byte), lowering it lets the supply recover after a while.

namespace brenmo::sim {

class SupplyProtection {
public:
    virtual ~SupplyProtection() = default;
    virtual void tripSupplyProtection() = 0;
    // The protection clears at simulated time `at` (now or later).
    virtual void releaseSupplyProtection(double at) = 0;
};

} // namespace brenmo::sim
