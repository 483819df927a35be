#pragma once
// TPoverka2: the verification of a channel pair the workspace chooses; the engine's behaviour
// unchanged, only the calibration frames are told that a pair is being worked on.

#include "bench/procedures/poverka.h"

namespace brenmo::zeb {

class TPoverka2 : public TPoverka {
public:
    explicit TPoverka2(QObject* owner = nullptr) : TPoverka(owner) { FTargetGoal = 2; }

protected:
    QString ClassName() const override { return QStringLiteral("TPoverka2"); }
};

} // namespace brenmo::zeb
