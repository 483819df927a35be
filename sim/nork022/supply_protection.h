#pragma once
// A primary board's protection of its pressure transducers' supply, as the bench control board
// drives it through a pin: raising the pin trips it (the board reports it in its global-error
// byte), lowering it lets the supply recover after a while. The same cable carries the control
// board's test mode: while it is on, the board measures every input, enabled or not, as its
// check on the bench expects.

namespace brenmo::sim {

class SupplyProtection {
public:
    virtual ~SupplyProtection() = default;
    virtual void tripSupplyProtection() = 0;
    // The protection clears at simulated time `at` (now or later).
    virtual void releaseSupplyProtection(double at) = 0;
    // The control board's test mode was written: non-zero starts the board's test mode, 0 ends it.
    virtual void setTestMode(bool on) { (void)on; }
};

} // namespace brenmo::sim
