// Which name answers belong to the latest search of a line, when the line answers out of order.

#include "bench/comm/search_ledger.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brenmo::zeb;

namespace {

using A = TSearchLedger::Answer;

// One call on the ledger. Start hands over the whole list, while Answer and Silence use only its
// front entry and so need one address; Close reads no address. Start ignores expected.
struct Step {
    enum Kind { Start, Answer, Silence, Close } kind;
    QStringList addresses; // Start: the list; Answer/Silence: the one address
    A expected = A::Stale;  // Answer/Silence: how it is taken; Close: Counted means "was running"
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool runningAtEnd;
};

// Trace of the third case: after the first answer the old search still owes 2, 5 and 6, and the
// new one asks for 1 and 2. Answers from 1 and 2 therefore finish the new search. The second
// answer of 2 and the silences of 5 and 6 only settle the old debt, so they come back Stale.
const std::vector<Case> kCases = {
    {"nobody asked", {{Step::Answer, {"1"}, A::Stale}}, false},
    {"one search in order",
     {{Step::Start, {"1", "3", "9"}}, {Step::Answer, {"1"}, A::Counted}, {Step::Silence, {"3"}, A::Counted},
      {Step::Answer, {"9"}, A::Last}, {Step::Answer, {"9"}, A::Stale}},
     false},
    {"newer requests answered before the older search's retries",
     {{Step::Start, {"1", "2", "5", "6"}}, {Step::Answer, {"1"}, A::Counted}, {Step::Start, {"1", "2"}},
      {Step::Answer, {"1"}, A::Counted},
      {Step::Answer, {"2"}, A::Last},  // whichever request it answers: address 2 is there
      {Step::Answer, {"2"}, A::Stale}, // its second answer
      {Step::Silence, {"5"}, A::Stale}, {Step::Silence, {"6"}, A::Stale}},
     false},
    {"an old silence waits for the new request of the same address",
     {{Step::Start, {"4"}}, {Step::Start, {"4"}}, {Step::Silence, {"4"}, A::Stale}, {Step::Answer, {"4"}, A::Last}},
     false},
    {"the new request's silence counts once nothing else is owed",
     {{Step::Start, {"4"}}, {Step::Start, {"4"}}, {Step::Silence, {"4"}, A::Stale}, {Step::Silence, {"4"}, A::Last}},
     false},
    {"an address listed twice is awaited twice",
     {{Step::Start, {"7", "7"}}, {Step::Answer, {"7"}, A::Counted}, {Step::Answer, {"7"}, A::Last}}, false},
    {"a closed line ends the search and forgets what it owed",
     {{Step::Start, {"1", "2"}}, {Step::Close, {}, A::Counted}, {Step::Close, {}, A::Stale},
      {Step::Start, {"2"}}, {Step::Silence, {"2"}, A::Last}},
     false},
};

} // namespace

TEST(SearchLedger, AnswersBelongToTheLatestSearch)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh ledger per case, because debts of an earlier case would change how the next
        // one's answers are taken.
        TSearchLedger ledger;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.kind) {
            case Step::Start: ledger.Start(step.addresses); break;
            case Step::Answer: EXPECT_EQ(ledger.Take(step.addresses.front(), true), step.expected); break;
            case Step::Silence: EXPECT_EQ(ledger.Take(step.addresses.front(), false), step.expected); break;
            // Abandon tells whether a search was running, so in the last case the first Close
            // expects true and the repeated one false.
            case Step::Close: EXPECT_EQ(ledger.Abandon(), step.expected == A::Counted); break;
            }
        }
        EXPECT_EQ(ledger.Running(), c.runningAtEnd);
    }
}
