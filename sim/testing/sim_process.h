#pragma once
// Runs brenmo-sim as a child process for a test: starts it with a bench text, waits (bounded,
// on its output) until its lines are open, sends control commands and reads their replies, and
// stops it by its pid. The child reads its commands from a pipe, so it also ends by itself when
// the test process dies.
//
//   brenmo::sim::testing::SimProcess sim(R"(
//       line bus1 rtu 9600
//       device 1 name="Test"
//         holding 0..9 = 0
//   )");
//   std::string tty = sim.path("bus1");          // the pty to open
//   sim.command("set bus1:1 holding 0 = 42");     // "ok"
//   sim.command("fault bus1:1 silence");          // "ok"
//   sim.stop();                                   // also done by the destructor

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/test_waits.h"

namespace brenmo::sim::testing {

class SimProcess {
public:
    // Starts the simulator at once; throws std::runtime_error when it fails or is not ready
    // within the time-out (its standard error stays the test's, so the reason shows in the log).
    // `environment`: "NAME=VALUE" entries added to the child's, e.g. "BRENMO_TIME_SCALE=60".
    explicit SimProcess(const std::string& benchText, std::vector<std::string> extraArgs = {},
                        std::chrono::milliseconds startTimeout = brenmo::testing::kEventWait,
                        std::vector<std::string> environment = {});
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // The path a client opens for the line (the pty's slave side, or the given tty).
    const std::string& path(const std::string& line) const;
    const std::map<std::string, std::string>& paths() const { return paths_; }
    pid_t pid() const { return pid_; }

    // Sends one control command and returns its reply line ("ok ..." or "error ...");
    // throws std::runtime_error when no reply comes within the time-out.
    std::string command(const std::string& text,
                        std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

    // Waits until the device has received at least `count` requests (by its "stats"),
    // asking again on each reply; false on time-out. Its answer, if it gives one, is on the
    // line by then.
    bool waitRequests(const std::string& device, unsigned long long count,
                      std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

    // SIGTERM and wait for the exit (SIGKILL after the time-out); the exit status as waitpid
    // gives it, or -1 when it was already stopped.
    int stop(std::chrono::milliseconds timeout = brenmo::testing::kEventWait);

    static std::string program();

private:
    std::string readLine(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
    std::map<std::string, std::string> paths_;
};

} // namespace brenmo::sim::testing
