#include "bench/frames/zeb_frame_factory.h"

#include "bench/frames/nor_frame.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/frames/wizard/nor22_prov_frame.h"
#include "bench/frames/wizard/nor24_primary_prov_frame.h"
#include "bench/frames/wizard/nor24_prov_frame.h"
#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/frames/wizard/px2_primary_prov_frame.h"
#include "bench/frames/wizard/px2_prov_frame.h"
#include "bench/shell/manager.h"

namespace brenmo::zeb {

TDeviceWorkspace* TZebFrameFactory::MakeWorkspace()
{
    return new TNORFrame(manager_);
}

TWizardFrame* TZebFrameFactory::MakeWizard(int targetGoal)
{
    TVerificationWizard* wizard = nullptr;
    if (targetGoal == 6)
        wizard = new TNOR30ProvFrame;
    else if (targetGoal == 7)
        wizard = new TLUMProvFrame;
    else if (targetGoal == 8)
        wizard = new TNOR22ProvFrame;
    else if (targetGoal == 9)
        wizard = new TNOR24PrimaryProvFrame;
    else if (targetGoal == 10)
        wizard = new TNOR24ProvFrame;
    else if (targetGoal == 11)
        wizard = new TPX2PrimaryProvFrame;
    else if (targetGoal == 12)
        wizard = new TPX2ProvFrame;
    else
        return TModuleFrameFactory::MakeWizard(targetGoal);
    if (manager_)
        wizard->SetLinkFrames(manager_->MBMFrameZEB(), manager_->MBMFrameNOR());
    return wizard;
}

} // namespace brenmo::zeb
