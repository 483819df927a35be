#pragma once
// The bench program's frame factory: the real pages of the bench modules; the verification
// workspace and the wizards stay placeholders until their subsystems are part of the program.

#include "bench/shell/placeholder_frames.h"

namespace brenmo::zeb {

class TModuleFrameFactory : public TPlaceholderFrameFactory {
public:
    TModulePage* MakeModulePage(TModuleKind kind) override;
};

} // namespace brenmo::zeb
