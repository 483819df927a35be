#include "benchmarks/bus/timeline_breakdown.h"

#include <algorithm>
#include <array>
#include <optional>

namespace brenmo::bench {
namespace {

using srv::TTimelinePoint;

constexpr std::size_t kMarks = static_cast<std::size_t>(TMark::Count);
using TMarkTimes = std::array<std::optional<int64_t>, kMarks>;

std::optional<TMark> MarkOf(TTimelinePoint point)
{
    switch (point) {
    case TTimelinePoint::CallReceived: return TMark::CallReceived;
    case TTimelinePoint::TaskQueued: return TMark::TaskQueued;
    case TTimelinePoint::MasterPicked: return TMark::MasterPicked;
    case TTimelinePoint::TransportQueued: return TMark::TransportQueued;
    case TTimelinePoint::TransportPicked: return TMark::TransportPicked;
    case TTimelinePoint::SendStarted: return TMark::SendStarted;
    case TTimelinePoint::Sent: return TMark::Sent;
    case TTimelinePoint::GapDetected: return TMark::GapDetected;
    case TTimelinePoint::AnswerHandedBack: return TMark::AnswerHandedBack;
    case TTimelinePoint::AnswerDecoded: return TMark::AnswerDecoded;
    case TTimelinePoint::SignalBuilt: return TMark::SignalBuilt;
    case TTimelinePoint::SignalSent: return TMark::SignalSent;
    case TTimelinePoint::BytesReceived: // first and last chunk, below
    case TTimelinePoint::Count: break;
    }
    return std::nullopt;
}

TMarkTimes MarksOf(const TRequestWindow& window, const std::vector<srv::TTimelineRecord>& sorted)
{
    TMarkTimes marks;
    marks[static_cast<std::size_t>(TMark::ClientCall)] = window.Called;
    marks[static_cast<std::size_t>(TMark::ClientAnswered)] = window.Answered;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), window.Called,
                               [](const srv::TTimelineRecord& r, int64_t t) { return r.Nanoseconds < t; });
    for (; it != sorted.end() && it->Nanoseconds <= window.Answered; ++it) {
        if (it->Point == TTimelinePoint::BytesReceived) {
            auto& first = marks[static_cast<std::size_t>(TMark::FirstBytes)];
            if (!first)
                first = it->Nanoseconds;
            marks[static_cast<std::size_t>(TMark::LastBytes)] = it->Nanoseconds;
            continue;
        }
        if (const auto mark = MarkOf(it->Point)) {
            auto& slot = marks[static_cast<std::size_t>(*mark)];
            if (!slot) // a retry passes the marks again: the first pass counts
                slot = it->Nanoseconds;
        }
    }
    return marks;
}

} // namespace

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TBreakdown MakeBreakdown(const std::vector<TRequestWindow>& windows, std::vector<srv::TTimelineRecord> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const srv::TTimelineRecord& a, const srv::TTimelineRecord& b) { return a.Nanoseconds < b.Nanoseconds; });
    // samples[from][to]: the steps between marks that were consecutive in a request.
    std::array<std::array<std::vector<double>, kMarks>, kMarks> samples;
    std::vector<double> totals;
    for (const TRequestWindow& window : windows) {
        const TMarkTimes marks = MarksOf(window, records);
        std::optional<std::size_t> previous;
        for (std::size_t m = 0; m < kMarks; ++m) {
            if (!marks[m])
                continue;
            if (previous)
                samples[*previous][m].push_back(static_cast<double>(*marks[m] - *marks[*previous]) / 1e6);
            previous = m;
        }
        totals.push_back(static_cast<double>(window.Answered - window.Called) / 1e6);
    }
    TBreakdown breakdown;
    breakdown.Requests = static_cast<int>(windows.size());
    breakdown.TotalMedianMs = Median(totals);
    for (std::size_t from = 0; from < kMarks; ++from)
        for (std::size_t to = from + 1; to < kMarks; ++to)
            if (!samples[from][to].empty())
                breakdown.Steps.push_back({static_cast<TMark>(from), static_cast<TMark>(to),
                                           Median(samples[from][to]), static_cast<int>(samples[from][to].size())});
    return breakdown;
}

const char* MarkName(TMark mark)
{
    switch (mark) {
    case TMark::ClientCall: return "client call";
    case TMark::FirstBytes: return "first answer bytes";
    case TMark::LastBytes: return "last answer bytes";
    case TMark::ClientAnswered: return "client has the answer";
    case TMark::CallReceived: return srv::TimelinePointName(TTimelinePoint::CallReceived);
    case TMark::TaskQueued: return srv::TimelinePointName(TTimelinePoint::TaskQueued);
    case TMark::MasterPicked: return srv::TimelinePointName(TTimelinePoint::MasterPicked);
    case TMark::TransportQueued: return srv::TimelinePointName(TTimelinePoint::TransportQueued);
    case TMark::TransportPicked: return srv::TimelinePointName(TTimelinePoint::TransportPicked);
    case TMark::SendStarted: return srv::TimelinePointName(TTimelinePoint::SendStarted);
    case TMark::Sent: return srv::TimelinePointName(TTimelinePoint::Sent);
    case TMark::GapDetected: return srv::TimelinePointName(TTimelinePoint::GapDetected);
    case TMark::AnswerHandedBack: return srv::TimelinePointName(TTimelinePoint::AnswerHandedBack);
    case TMark::AnswerDecoded: return srv::TimelinePointName(TTimelinePoint::AnswerDecoded);
    case TMark::SignalBuilt: return srv::TimelinePointName(TTimelinePoint::SignalBuilt);
    case TMark::SignalSent: return srv::TimelinePointName(TTimelinePoint::SignalSent);
    case TMark::Count: break;
    }
    return "?";
}

std::string StepName(const TStep& step)
{
    return std::string(MarkName(step.From)) + " -> " + MarkName(step.To);
}

double StepMedian(const TBreakdown& breakdown, TMark from, TMark to)
{
    for (const TStep& step : breakdown.Steps)
        if (step.From == from && step.To == to)
            return step.MedianMs;
    return -1;
}

} // namespace brenmo::bench
