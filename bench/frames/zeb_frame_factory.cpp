#include "bench/frames/zeb_frame_factory.h"

#include "bench/frames/nor_frame.h"

namespace brenmo::zeb {

TDeviceWorkspace* TZebFrameFactory::MakeWorkspace()
{
    return new TNORFrame(manager_);
}

} // namespace brenmo::zeb
