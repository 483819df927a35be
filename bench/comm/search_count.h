#pragma once
// The answers a link's search still expects. A line answers its requests in order, so when a
// new search starts before the last one has had all its answers, the answers still owed are
// the old search's and are told apart from the new search's by counting.

namespace brenmo::zeb {

class TSearchCount {
public:
    enum class Answer { Stale, Counted, Last };

    // A new search of N addresses; what an earlier search still expects becomes stale.
    void Start(int n)
    {
        stale_ += due_;
        due_ = n;
    }
    // One name answer arrived.
    Answer Take()
    {
        if (stale_ > 0) {
            --stale_;
            return Answer::Stale;
        }
        if (due_ == 0)
            return Answer::Stale; // nobody asked for it
        return --due_ == 0 ? Answer::Last : Answer::Counted;
    }
    // The line closed: no more answers will come. True when a search was still running.
    bool Abandon()
    {
        const bool running = due_ > 0;
        due_ = 0;
        stale_ = 0;
        return running;
    }
    bool Running() const { return due_ > 0; }
    int Due() const { return due_; }

private:
    int due_ = 0;
    int stale_ = 0;
};

} // namespace brenmo::zeb
