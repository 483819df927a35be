#pragma once
// The name answers a link's search still expects, by address. The server does not answer a
// line's requests in the order they were queued (a silent address is retried behind newer
// requests), so a search started while an earlier one still waits cannot tell the answers apart
// by counting. Each answer names its address instead: the latest search takes the first answer
// of every address it asked, and an answer to an address it has already heard, or never asked,
// belongs to an older search and is stale.

#include <QString>
#include <QStringList>

#include <map>

namespace brenmo::zeb {

class TSearchLedger {
public:
    enum class Answer { Stale, Counted, Last };

    // A new search asks each address of ADDRESSES once (an address listed twice is asked twice);
    // what an earlier search still expects stays owed by the line, but no longer counts.
    void Start(const QStringList& addresses)
    {
        wanted_.clear();
        for (const QString& address : addresses) {
            ++wanted_[address];
            ++owed_[address];
        }
        due_ = int(addresses.size());
    }

    // One name answer of ADDRESS arrived; ANSWERED is false for an address that stayed silent.
    // A silence is not taken while the line still owes another answer of that address: the
    // request of the latest search may still be answered.
    Answer Take(const QString& address, bool answered)
    {
        const int owedBefore = owed(address);
        if (owedBefore > 0)
            --owed_[address];
        const auto it = wanted_.find(address);
        if (it == wanted_.end() || it->second == 0)
            return Answer::Stale;
        if (!answered && owedBefore - 1 >= it->second)
            return Answer::Stale;
        --it->second;
        return --due_ == 0 ? Answer::Last : Answer::Counted;
    }

    // The line closed: no more answers will come. True when a search was still running.
    bool Abandon()
    {
        const bool running = due_ > 0;
        wanted_.clear();
        owed_.clear();
        due_ = 0;
        return running;
    }

    bool Running() const { return due_ > 0; }
    int Due() const { return due_; }

private:
    int owed(const QString& address) const
    {
        const auto it = owed_.find(address);
        return it == owed_.end() ? 0 : it->second;
    }

    std::map<QString, int> wanted_; // the latest search: answers still expected per address
    std::map<QString, int> owed_;   // every search: requests the line has not answered yet
    int due_ = 0;
};

} // namespace brenmo::zeb
