#pragma once
// The median breakdown of requests sent one at a time: the time stamps of the server's request
// timeline (see server/core/request_timeline.h) are assigned to the request whose call and
// answer enclose them, and the time between each two marks is the median over all requests.

#include <cstdint>
#include <string>
#include <vector>

#include "server/core/request_timeline.h"

namespace brenmo::bench {

// One request as the client saw it (monotonic nanoseconds, as the timeline counts).
struct TRequestWindow {
    int64_t Called = 0;
    int64_t Answered = 0;
};

// The marks along a request, in the order it passes them.
enum class TMark {
    ClientCall,
    CallReceived,
    TaskQueued,
    MasterPicked,
    TransportQueued,
    TransportPicked,
    SendStarted,
    Sent,
    FirstBytes,
    LastBytes,
    GapDetected,
    AnswerHandedBack,
    AnswerDecoded,
    SignalBuilt,
    SignalSent,
    ClientAnswered,
    Count,
};

struct TStep {
    TMark From;
    TMark To;
    double MedianMs = 0;
    int Samples = 0;
};

struct TBreakdown {
    std::vector<TStep> Steps; // between consecutive marks, as far as a request had both
    double TotalMedianMs = 0;
    int Requests = 0;
};

TBreakdown MakeBreakdown(const std::vector<TRequestWindow>& windows,
                         std::vector<srv::TTimelineRecord> records);

// "master worker picked it -> frame queued to the transport"
std::string StepName(const TStep& step);
const char* MarkName(TMark mark);

// The step's median in a breakdown; negative when the breakdown has no such step.
double StepMedian(const TBreakdown& breakdown, TMark from, TMark to);

double Median(std::vector<double> values);

} // namespace brenmo::bench
