/*
 * Creates the concrete workspace and wizard frames the bench shows, handing them the data module
 * in manager_ or the link frames reached through it, and leaves task numbers it does not know to
 * the base factory.
 */
#include "bench/frames/zeb_frame_factory.h"

#include "bench/frames/nor_frame.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/wizard/nor22_prov_frame.h"
#include "bench/frames/wizard/nor24_primary_prov_frame.h"
#include "bench/frames/wizard/nor24_prov_frame.h"
#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/frames/wizard/px2_primary_prov_frame.h"
#include "bench/frames/wizard/px2_prov_frame.h"
#include "bench/shell/manager.h"

namespace brenmo::zeb {

// manager_ is passed as it stands, so SetManager has to run first or the frame receives null.
TDeviceWorkspace* TZebFrameFactory::MakeWorkspace()
{
    return new TNORFrame(manager_);
}

TWizardFrame* TZebFrameFactory::MakeWizard(int targetGoal)
{
    TVerificationWizard* wizard = nullptr;
    switch (targetGoal) {
    case 5: wizard = new TNOR22PrimaryProvFrame; break;
    case 6: wizard = new TNOR30ProvFrame; break;
    case 7: wizard = new TLUMProvFrame; break;
    case 8: wizard = new TNOR22ProvFrame; break;
    case 9: wizard = new TNOR24PrimaryProvFrame; break;
    case 10: wizard = new TNOR24ProvFrame; break;
    case 11: wizard = new TPX2PrimaryProvFrame; break;
    case 12: wizard = new TPX2ProvFrame; break;
    default: return TModuleFrameFactory::MakeWizard(targetGoal);
    }
    // Without a manager the wizard is still returned, only without link frames.
    if (manager_)
        wizard->SetLinkFrames(manager_->MBMFrameZEB(), manager_->MBMFrameNOR());
    return wizard;
}

} // namespace brenmo::zeb
