#include "bench/procedures/answer_gate.h"

#include "bench/core/debug_out.h"

#include <algorithm>

namespace brenmo::zeb {

std::uint64_t TAnswerGate::SentUnawaited()
{
    pending_.push_back({++nextId_, false});
    return nextId_;
}

bool TAnswerGate::IsPending(std::uint64_t ticket) const
{
    return std::any_of(pending_.begin(), pending_.end(), [ticket](const TRequest& r) { return r.id == ticket; });
}

void TAnswerGate::Await()
{
    const std::uint64_t id = ++nextId_;
    pending_.push_back({id, true});
    try {
        WaitForAnswer(kind_, source_);
    } catch (...) {
        // The request is still answered later; that answer belongs to nobody.
        const auto it = std::find_if(pending_.begin(), pending_.end(), [id](const TRequest& r) { return r.id == id; });
        if (it != pending_.end())
            it->awaited = false;
        throw;
    }
}

bool TAnswerGate::takeOldest(TRequest& request)
{
    if (pending_.empty())
        return false;
    request = pending_.front();
    pending_.pop_front();
    return true;
}

void TAnswerGate::Answered()
{
    TRequest request{};
    // An answer to no request of ours (e.g. another client of the module) ends a wait as it
    // always has: the pump drops it when nobody waits.
    if (!takeOldest(request) || request.awaited)
        LowerWaitFlag(kind_, source_);
}

void TAnswerGate::UnawaitedCancelled()
{
    std::erase_if(pending_, [](const TRequest& r) { return !r.awaited; });
}

void TAnswerGate::Failed(const QString& text)
{
    TRequest request{};
    if (!takeOldest(request) || request.awaited)
        FailWaitFlag(kind_, source_, text.toStdString());
    else
        DebugOut("TAnswerGate - an unawaited request failed: " + text.toStdString());
}

} // namespace brenmo::zeb
