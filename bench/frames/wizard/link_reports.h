#pragma once
// A link reports its new state from inside the call that opens or closes it, so a flag raised
// for that report after the call would wait for ever. The wizard counts the reports instead and
// waits until one has come since its request, whether that was during the call or later.

#include <functional>

namespace brenmo::zeb {

class TLinkReports {
public:
    // Connected to the link's state report.
    void Note() { ++count_; }
    int Count() const { return count_; }

    // Runs REQUEST and pumps (as every wait does: a stop or shutting down aborts it) until the
    // link has reported at least once since the request began.
    void RequestAndWait(const std::function<void()>& request);

private:
    int count_ = 0;
};

} // namespace brenmo::zeb
