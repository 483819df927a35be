#pragma once
// A session bus of the test's own: a dbus-daemon started by the test with its own socket, its
// own activation folder and the environment the test chooses (which services started by the bus
// inherit), stopped by its process id. Also waits for a process that is not the test's child
// to end (a server the bus started), without polling.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_waits.h"

extern char** environ;

namespace brenmo::testing {

// The test's environment with some variables added or replaced, as execve wants it.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::string>& overrides)
    {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!overrides.count(entry.substr(0, entry.find('='))))
                text_.push_back(entry);
        }
        for (const auto& [k, v] : overrides)
            text_.push_back(k + "=" + v);
        for (std::string& entry : text_)
            pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> pointers_;
};

class PrivateBus {
public:
    // dir: an empty folder for the socket and the configuration; serviceDir: where the bus looks
    // for activation files; env: added to (or replacing in) the test's own environment.
    PrivateBus(const std::filesystem::path& dir, const std::filesystem::path& serviceDir,
               std::map<std::string, std::string> env = {},
               std::chrono::milliseconds startTimeout = brenmo::testing::kEventWait)
    {
        std::filesystem::create_directories(dir);
        std::filesystem::create_directories(serviceDir);
        const std::filesystem::path socket = dir / "bus";
        address_ = "unix:path=" + socket.string();
        const std::filesystem::path config = dir / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
                              << "  <listen>" << address_ << "</listen>\n"
                              << "  <auth>EXTERNAL</auth>\n"
                              << "  <servicedir>" << serviceDir.string() << "</servicedir>\n"
                              << "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                 "  </policy>\n</busconfig>\n";
        env["DBUS_SESSION_BUS_ADDRESS"] = address_;
        Environment envp(env);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string configArg = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=3", nullptr};
        const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), envp.get());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start dbus-daemon");
        }
        // The daemon prints its address once it listens.
        pollfd p{fds[0], POLLIN, 0};
        const bool ready = ::poll(&p, 1, static_cast<int>(startTimeout.count())) == 1;
        ::close(fds[0]);
        if (!ready) {
            stop();
            throw std::runtime_error("dbus-daemon did not start");
        }
    }
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string address_;
    pid_t pid_ = -1;
};

// Waits until the process ends (any process of ours, child or not); true when it did in time or
// was already gone.
inline bool waitProcessEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
    ::close(fd);
    return ended;
}

// Ends a process the test caused to be started (SIGTERM, then SIGKILL when it lingers).
inline void endProcess(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
        return;
    if (!waitProcessEnd(pid, kEventWait))
        ::kill(pid, SIGKILL);
}

} // namespace brenmo::testing
