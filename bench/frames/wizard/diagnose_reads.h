#pragma once
// The fault-finding tab's reads of a board's status, so that a column shows a reading only once
// the board has sent it for its group's present point. The board model keeps the last value it
// was given (another point's, or the check's), so a label filled from it before its own read has
// come back would show another channel's value.
//
// The line answers the reads in the order they were sent; an answer whose read never raised its
// event is passed over by the next answer of its group. Main thread only.

#include <array>
#include <deque>

namespace brenmo::zeb {

class TDiagnoseReads {
public:
    static constexpr int kGroups = 3;  // resistance, current, frequency
    static constexpr int kColumns = 9; // the most a group shows (the 024 board's inputs)

    // The tab was shown or left: no read of an earlier poll is answered any more.
    void Forget() { pending_.clear(); }
    // GROUP moved to another point: its columns wait for reads sent from now on.
    void PointChanged(int group);
    // A read of COLUMN (1-based) of GROUP went out.
    void Sent(int group, int column) { pending_.push_back({group, column, pointChanges_[std::size_t(group)]}); }
    // An answer of GROUP came; OK: the read succeeded.
    void Answered(int group, bool ok);

    bool Arrived(int group, int column) const
    {
        return arrived_[std::size_t(group)][std::size_t(column - 1)];
    }
    bool Pending() const { return !pending_.empty(); }
    int PendingCount() const { return int(pending_.size()); }

private:
    struct Read {
        int group;
        int column;
        int pointChanges; // of its group when it was sent
    };
    std::deque<Read> pending_;
    std::array<int, kGroups> pointChanges_{};
    std::array<std::array<bool, kColumns>, kGroups> arrived_{};
};

} // namespace brenmo::zeb
