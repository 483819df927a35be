/*
 * Waits for a link's report by comparing the counter with its value before the request.
 */
#include "bench/frames/wizard/link_reports.h"

#include "bench/core/message_pump.h"

namespace brenmo::zeb {

void TLinkReports::RequestAndWait(const std::function<void()>& request)
{
    const int before = count_;
    request();
    WaitUntil([this, before] { return count_ != before; });
}

} // namespace brenmo::zeb
