/*
 * Matches answers to the runs that sent their requests. Begin hands out a fresh id, Queued files
 * that id under the QID, and Answered takes the oldest entry and compares its id with the
 * transaction's current run.
 */
#include "bench/comm/run_book.h"

namespace brenmo::zeb {

std::uint64_t TRunBook::Begin(int transaction, int actions)
{
    Run& run = runs_[transaction];
    run = Run{nextRun_++, actions, 0, true};
    return run.id;
}

void TRunBook::Queued(int qid, int transaction, std::uint64_t run)
{
    queued_[qid].push_back(Request{transaction, run});
}

void TRunBook::Abandon(int transaction, std::uint64_t run)
{
    const auto it = runs_.find(transaction);
    if (it != runs_.end() && it->second.id == run)
        it->second.live = false;
}

TRunBook::Outcome TRunBook::Answered(int qid)
{
    Outcome outcome;
    const auto q = queued_.find(qid);
    if (q == queued_.end() || q->second.empty())
        return outcome;
    const Request request = q->second.front();
    q->second.pop_front();
    if (q->second.empty())
        queued_.erase(q);
    outcome.transaction = request.transaction;
    Run& run = runs_[request.transaction];
    // The request has already left the queue, so later answers stay aligned even when this one
    // does not count: a request of run 1 is dropped once Begin has made run 2 current.
    if (!run.live || run.id != request.run)
        return outcome;
    outcome.counted = true;
    outcome.done = ++run.done;
    if (run.done >= run.expected) {
        run.live = false;
        outcome.finished = true;
    }
    return outcome;
}

void TRunBook::Clear()
{
    queued_.clear();
    for (auto& [transaction, run] : runs_)
        run.live = false;
}

bool TRunBook::Pending(int qid) const
{
    return queued_.count(qid) != 0;
}

} // namespace brenmo::zeb
