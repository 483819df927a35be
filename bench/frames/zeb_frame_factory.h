#pragma once
// The bench program's frame factory: the real module pages, the real verification workspace of
// target tasks 1 to 4 and the real wizards of the tasks built so far (7, 8, 10); the other wizards stay
// placeholders. The workspace clears the data module's Modbus link logs when a run starts and
// the wizards drive its link frames and search dialog, so the factory is told the data module
// once it exists.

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
