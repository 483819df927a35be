#pragma once
// The answer gates of a procedure's modules and device models (answer_gate.h), one per source,
// and the wiring of every answer and failure event of a source to its gate: each event of a
// module or model ends the oldest request awaited on it.
//
// Main thread only.

#include "bench/procedures/answer_gate.h"

#include <map>
#include <memory>

namespace brenmo::zeb {

class TGRX;
class TGIX;
class TGKX;
class TNORKBase;

class TAnswerGates {
public:
    // The gate of SOURCE, made on first use with KIND.
    TAnswerGate& Of(const void* source, TWaitKind kind = wfDevice);
    // Wires the module's answer events and its failure event to its gate.
    void Wire(TGRX& module);
    void Wire(TGIX& module);
    void Wire(TGKX& module);
    // Wires the nine events every device model has to its gate.
    void Wire(TNORKBase& model);
    // Unhooks the model's events (models outlive their procedure in the managers' registers).
    static void Unwire(TNORKBase& model);
    // Forgets the gate of a source that is gone.
    void Drop(const void* source) { gates_.erase(source); }

private:
    std::map<const void*, std::unique_ptr<TAnswerGate>> gates_;
};

} // namespace brenmo::zeb
