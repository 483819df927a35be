/*
 * Makes a new page for the frequency, current and resistance modules and leaves other kinds to the
 * placeholder factory.
 */
#include "bench/modules/pages/module_frame_factory.h"

#include "bench/modules/pages/gix_frame.h"
#include "bench/modules/pages/gkx_frame.h"
#include "bench/modules/pages/grx_frame.h"

namespace brenmo::zeb {

TModulePage* TModuleFrameFactory::MakeModulePage(TModuleKind kind)
{
    switch (kind) {
    case mkFrequency:
        // Created without a parent, so the receiver has to take the page over.
        return new TGIXFrame;
    case mkCurrent:
        return new TGKXFrame;
    case mkResistance:
        return new TGRXFrame;
    default:
        return TPlaceholderFrameFactory::MakeModulePage(kind);
    }
}

} // namespace brenmo::zeb
