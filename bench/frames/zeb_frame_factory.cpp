#include "bench/frames/zeb_frame_factory.h"

#include "bench/frames/nor_frame.h"
#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/wizard/nor22_prov_frame.h"
#include "bench/frames/wizard/nor24_prov_frame.h"
#include "bench/shell/manager.h"

namespace brenmo::zeb {

TDeviceWorkspace* TZebFrameFactory::MakeWorkspace()
{
    return new TNORFrame(manager_);
}

TWizardFrame* TZebFrameFactory::MakeWizard(int targetGoal)
{
    TVerificationWizard* wizard = nullptr;
    if (targetGoal == 5)
        wizard = new TNOR22PrimaryProvFrame;
    else if (targetGoal == 8)
        wizard = new TNOR22ProvFrame;
    else if (targetGoal == 10)
        wizard = new TNOR24ProvFrame;
    else
        return TModuleFrameFactory::MakeWizard(targetGoal);
    if (manager_)
        wizard->SetLinkFrames(manager_->MBMFrameZEB(), manager_->MBMFrameNOR());
    return wizard;
}

} // namespace brenmo::zeb
