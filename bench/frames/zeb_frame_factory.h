#pragma once
// The bench program's frame factory: the real module pages, the verification workspace of
// target tasks 1 to 4 and the wizard of each of the target tasks 5 to 12. The workspace clears
// the data module's Modbus link logs when a run starts and the wizards drive its link frames and
// search dialog, so the factory is told the data module once it exists.

#include "bench/modules/pages/module_frame_factory.h"

namespace brenmo::zeb {

class TManager;

class TZebFrameFactory : public TModuleFrameFactory {
public:
    void SetManager(TManager* manager) { manager_ = manager; }
    TDeviceWorkspace* MakeWorkspace() override;
    TWizardFrame* MakeWizard(int targetGoal) override;

private:
    TManager* manager_ = nullptr;
};

} // namespace brenmo::zeb
