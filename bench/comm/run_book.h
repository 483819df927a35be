#pragma once
// Which transaction run each queued request belongs to, so that every answer counts for the run
// that sent it and for no other: a register named by two transactions counts for each of them
// once, and the late answers of a run that was given up (its wait aborted, the transaction run
// again, the requests cancelled) never count toward a newer run.
//
// Answers of one line come back in the order of their requests, so the requests of one QID
// are matched to answers first in, first out.

#include <cstdint>
#include <deque>
#include <map>

namespace brenmo::zeb {

class TRunBook {
public:
    struct Outcome {
        int transaction = -1; // the transaction whose request this answer is; -1 when none
        bool counted = false; // the answer counted for a live run
        int done = 0;         // answers of that run so far
        bool finished = false; // this answer completed the run
    };

    // Starts a run of TRANSACTION with ACTIONS requests; an earlier run of it is given up.
    std::uint64_t Begin(int transaction, int actions);
    // One request of the run was queued with QID.
    void Queued(int qid, int transaction, std::uint64_t run);
    // The run could not queue all its requests: its answers will not count.
    void Abandon(int transaction, std::uint64_t run);
    // An answer with QID came back.
    Outcome Answered(int qid);
    // Every request was cancelled or the line is gone: nothing queued will be answered.
    void Clear();

    bool Pending(int qid) const;

private:
    struct Run {
        std::uint64_t id = 0;
        int expected = 0;
        int done = 0;
        bool live = false;
    };
    struct Request {
        int transaction;
        std::uint64_t run;
    };

    std::uint64_t nextRun_ = 1;
    std::map<int, Run> runs_;
    std::map<int, std::deque<Request>> queued_;
};

} // namespace brenmo::zeb
