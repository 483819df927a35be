/*
 * Matches each answer to the oldest pending read of its group and marks the column only if the
 * group's point has not changed since.
 */
#include "bench/frames/wizard/diagnose_reads.h"

namespace brenmo::zeb {

void TDiagnoseReads::PointChanged(int group)
{
    arrived_[std::size_t(group)].fill(false);
    ++pointChanges_[std::size_t(group)];
}

void TDiagnoseReads::Answered(int group, bool ok)
{
    while (!pending_.empty()) {
        const Read read = pending_.front();
        pending_.pop_front();
        // Older reads of other groups are dropped here as unanswered.
        if (read.group != group)
            continue;
        if (ok && read.pointChanges == pointChanges_[std::size_t(group)])
            arrived_[std::size_t(group)][std::size_t(read.column - 1)] = true;
        return;
    }
}

} // namespace brenmo::zeb
