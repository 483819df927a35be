#pragma once
// The frame factory of the bench module pages: the real page of each module kind. The
// verification workspace and the wizards are made by TZebFrameFactory (bench/frames), which
// builds on this one; on its own this factory leaves them placeholders, which is all the module
// pages' tests need.

#include "bench/shell/placeholder_frames.h"

namespace brenmo::zeb {

class TModuleFrameFactory : public TPlaceholderFrameFactory {
public:
    TModulePage* MakeModulePage(TModuleKind kind) override;
};

} // namespace brenmo::zeb
