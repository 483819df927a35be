#pragma once
// How long tests wait. Every wait ends as soon as its event is seen, so the bound costs nothing
// when the test passes; it is chosen for a small machine under full load (two cores shared with
// a parallel test run and builds, or a sanitizer build), not for speed.

#include <chrono>

namespace brenmo::testing {

inline constexpr int kEventWaitMs = 30000;
inline constexpr std::chrono::milliseconds kEventWait{kEventWaitMs};

// A wait that holds an office's start and one report through it: about ten seconds on an idle
// machine under the sanitizer, but the office is a large program of its own, and on a small
// loaded machine its start alone can take minutes. A test making several reports waits this
// long for each.
inline constexpr int kOfficeWaitMs = 300000;
inline constexpr std::chrono::milliseconds kOfficeWait{kOfficeWaitMs};

// The answer time-out (ms) the tests give the server for a device on a simulated line. The
// simulator answers at once, but on a loaded machine its answer can be late by far more than a
// device's on a cable; a silent device costs this time per attempt.
inline constexpr int kSimAnswerMs = 2000;

// The inter-byte gap (ms) the tests give the server for a simulated line. The simulator writes
// each answer in one piece, so the silence that ends an answer (five gaps) can be the shortest
// the server allows, 3.5 characters of the line's speed. The program's own gaps (10 ms, 20 ms in
// the link frames) make every exchange last 50 to 100 ms, and the thousands of exchanges of a
// whole check minutes.
inline constexpr int kSimInterByteMs = 1;

} // namespace brenmo::testing
