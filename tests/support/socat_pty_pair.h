#pragma once
// Two pseudo-terminals joined by socat: what one side writes, the other reads. The test starts
// socat itself and stops it by its process id; the pty paths come from socat's own report, so
// nothing is polled for.

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_waits.h"

extern char** environ;

namespace brenmo::testing {

class SocatPtyPair {
public:
    explicit SocatPtyPair(std::chrono::milliseconds startTimeout = brenmo::testing::kEventWait)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // socat must not hold the test's own stdout: when a test dies, a leftover socat would keep
        // ctest's output pipe open and turn the crash into a time-out.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", nullptr};
        int rc = ::posix_spawnp(&pid_, "socat", &actions, nullptr, const_cast<char**>(argv),
                                environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start socat");
        }
        errFd_ = fds[0];
        try {
            readReport(startTimeout);
        } catch (...) {
            stop();
            throw;
        }
    }
    ~SocatPtyPair() { stop(); }
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;

    const std::string& first() const { return ptys_.at(0); }
    const std::string& second() const { return ptys_.at(1); }
    pid_t pid() const { return pid_; }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (errFd_ >= 0) {
            ::close(errFd_);
            errFd_ = -1;
        }
    }

private:
    // socat -d -d reports "PTY is /dev/pts/N" for each side, then "starting data transfer loop".
    void readReport(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string text;
        for (;;) {
            std::size_t pos;
            while ((pos = text.find('\n')) != std::string::npos) {
                std::string line = text.substr(0, pos);
                text.erase(0, pos + 1);
                auto at = line.find("PTY is ");
                if (at != std::string::npos)
                    ptys_.push_back(line.substr(at + 7));
                if (line.find("starting data transfer loop") != std::string::npos) {
                    if (ptys_.size() != 2)
                        throw std::runtime_error("socat reported no pty pair");
                    return;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("socat did not start in time");
            pollfd p{errFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            ssize_t n = ::read(errFd_, buf, sizeof buf);
            if (n <= 0)
                throw std::runtime_error("socat ended: " + text);
            text.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int errFd_ = -1;
    std::vector<std::string> ptys_;
};

} // namespace brenmo::testing
