#pragma once
// Time stamps along the way of a request through the server, for the benchmarks: which step of
// the way (bus, master, transport, line, answer) a client's waiting time goes to.
//
// Off unless the environment variable BRENMO_TIMELINE names a file when the first stamp is made
// (or OpenRequestTimeline is called): then every stamp is one record in that file, mapped into
// memory, so a stamp costs no system call and another process can read the records. Records
// carry the point and the monotonic clock, which all processes of the machine share; a reader
// assigns them to requests by time (the benchmarks send one request at a time).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace brenmo::srv {

enum class TTimelinePoint : uint32_t {
    CallReceived,     // the bus call has reached the object
    TaskQueued,       // the request is in the master's queue
    MasterPicked,     // the master's worker has taken it up
    TransportQueued,  // its frame is in the transport's queue
    TransportPicked,  // the transport's worker has taken it up
    SendStarted,      // after the settle delay, the first byte goes to the driver
    Sent,             // the request has left (drained)
    BytesReceived,    // a chunk of the answer has arrived (each chunk)
    GapDetected,      // the silence that ends the answer has been seen
    AnswerHandedBack, // the answer is in the master's queue
    AnswerDecoded,    // the master has checked and decoded it
    SignalBuilt,      // the event message is made, before the bus takes it
    SignalSent,       // the event that carries it has been handed to the bus
    Count,
};

const char* TimelinePointName(TTimelinePoint point);

struct TTimelineRecord {
    int64_t Nanoseconds = 0; // CLOCK_MONOTONIC
    TTimelinePoint Point = TTimelinePoint::CallReceived;
};

// Records the point now when the timeline is on.
void StampTimeline(TTimelinePoint point);

// Switches the timeline on into the file (created or emptied); the variable is not looked at
// afterwards. For a benchmark's own in-process engine.
bool OpenRequestTimeline(const std::filesystem::path& file);

// The records in a timeline file, oldest first (the newest ones when it has wrapped round).
std::vector<TTimelineRecord> ReadRequestTimeline(const std::filesystem::path& file);

// The monotonic clock in nanoseconds, as the records count it.
int64_t TimelineNow();

} // namespace brenmo::srv
