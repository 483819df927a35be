#pragma once
// Pairs the answers of one module or device with the requests a procedure sent it. Answers of
// one line come in the order of their requests and every request ends in exactly one answer
// event (done or failed), so a queue tells which request an answer belongs to. Only the answer
// to a request somebody awaits ends a wait: the answer to a request sent without a wait (the
// outputs switched off on a stop) or to a wait given up on an abort is swallowed, and can never
// end a later wait on the same module as if its own request had been answered.
//
// Main thread only.

#include "bench/core/message_pump.h"

#include <QString>

#include <cstdint>
#include <deque>

namespace brenmo::zeb {

class TAnswerGate {
public:
    TAnswerGate(TWaitKind kind, const void* source) : kind_(kind), source_(source) {}

    // A request went out whose answer nobody awaits; its ticket for IsPending.
    std::uint64_t SentUnawaited();
    // True until the answer to the request of TICKET has come.
    bool IsPending(std::uint64_t ticket) const;
    // A request went out: waits for its answer (the pump's waits, errors and stop).
    void Await();

    // What the source's answer events call.
    void Answered();
    void Failed(const QString& text);
    // The source's queued requests were cancelled (FreeAllTasks): a cancelled request raises no
    // answer event, so the requests sent unawaited are forgotten, or the answer to the next
    // awaited request would be taken for theirs and its wait would never end.
    void UnawaitedCancelled();

    TWaitKind Kind() const { return kind_; }
    const void* Source() const { return source_; }
    // Requests whose answers have not come yet.
    int Pending() const { return int(pending_.size()); }

private:
    struct TRequest {
        std::uint64_t id;
        bool awaited;
    };
    // The oldest request's entry; false when none is pending.
    bool takeOldest(TRequest& request);

    TWaitKind kind_;
    const void* source_;
    std::deque<TRequest> pending_;
    std::uint64_t nextId_ = 0;
};

} // namespace brenmo::zeb
