#include "sim/testing/sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim/testing/deadline.h"

extern char** environ;

namespace brenmo::sim::testing {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

std::string SimProcess::program()
{
    if (const char* p = std::getenv("BRENMO_SIM"))
        return p;
    return BRENMO_SIM_PROGRAM;
}

SimProcess::SimProcess(const std::string& benchText, std::vector<std::string> extraArgs,
                       std::chrono::milliseconds startTimeout, std::vector<std::string> environment)
{
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(fmt::format("pipe: {}", std::strerror(errno)));
    std::vector<std::string> args{program(), "--stdin", "-e", benchText};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's own settings win over the same names inherited from the test's environment.
    auto overridden = [&](std::string_view entry) {
        for (const auto& e : environment)
            if (entry.substr(0, entry.find('=') + 1) == std::string_view(e).substr(0, e.find('=') + 1))
                return true;
        return false;
    };
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e))
            envp.push_back(*e);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
    }
    auto deadline = Clock::now() + startTimeout;
    try {
        for (;;) {
            std::string line = readLine(deadline);
            if (line == "ready")
                break;
            if (line.starts_with("line ")) {
                auto sp = line.find(' ', 5);
                paths_[line.substr(5, sp - 5)] = line.substr(sp + 1);
            }
        }
    } catch (...) {
        stop();
        throw;
    }
}

SimProcess::~SimProcess() { stop(); }

const std::string& SimProcess::path(const std::string& line) const
{
    auto it = paths_.find(line);
    if (it == paths_.end())
        throw std::out_of_range("the simulator has no line " + line);
    return it->second;
}

std::string SimProcess::readLine(Clock::time_point deadline)
{
    for (;;) {
        auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        pollfd p{fromChild_, POLLIN, 0};
        int n = ::poll(&p, 1, msUntil(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the simulator did not answer in time");
        char buf[4096];
        ssize_t got = ::read(fromChild_, buf, sizeof buf);
        if (got <= 0)
            throw std::runtime_error("the simulator has ended");
        pending_.append(buf, static_cast<std::size_t>(got));
    }
}

std::string SimProcess::command(const std::string& text, std::chrono::milliseconds timeout)
{
    if (pid_ < 0)
        throw std::runtime_error("the simulator is not running");
    std::string line = text + "\n";
    if (::write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot write to the simulator");
    return readLine(Clock::now() + timeout);
}

bool SimProcess::waitRequests(const std::string& device, unsigned long long count, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    do {
        std::string reply = command("stats " + device, timeout);
        auto at = reply.find("requests=");
        if (at != std::string::npos && std::stoull(reply.substr(at + 9)) >= count)
            return true;
        // Each round trip passes through the simulator's loop, which reads the line too; give
        // the kernel a moment before asking again so the loop does not spin.
        std::this_thread::yield();
    } while (Clock::now() < deadline);
    return false;
}

int SimProcess::stop(std::chrono::milliseconds timeout)
{
    if (pid_ < 0)
        return -1;
    ::kill(pid_, SIGTERM);
    // The child's end shows as the end of its output: wait for that, bounded, then reap it.
    auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fromChild_, POLLIN, 0};
        int n = ::poll(&p, 1, msUntil(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::kill(pid_, SIGKILL);
            break;
        }
        char buf[4096];
        if (::read(fromChild_, buf, sizeof buf) <= 0)
            break;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(toChild_);
    ::close(fromChild_);
    toChild_ = fromChild_ = -1;
    return status;
}

} // namespace brenmo::sim::testing
