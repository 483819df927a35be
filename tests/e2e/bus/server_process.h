#pragma once
// BrenmoSrv as the tests meet it: a folder of its own (ini file with the log kept, log folder,
// data home for the activation file), its switches run as a child process, and a private bus
// that starts it by activation.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "common/bus_names.h"
#include "tests/common/bus_test_support.h"
#include "tests/support/private_bus.h"
#include "tests/support/test_waits.h"

namespace brenmo::test {

inline const char* serverProgram() { return BRENMO_BINARY_DIR "/server/app/BrenmoSrv"; }

class ServerHome {
public:
    ServerHome()
    {
        char pattern[] = "/tmp/brenmo-bus-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(configDir());
        // The simulator writes each answer in one piece: a silence of one inter-byte gap ends it
        // as surely as the five a cable needs, and every exchange is that much shorter.
        std::ofstream(configDir() / "BrenmoSrv.ini") << "[LogKeeper]\nKeepLog=1\nLogDir=" << logDir().string()
                                                       << "\n[Com]\nByteTimeoutMultiplier=1\n";
    }
    ~ServerHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path configDir() const { return dir_ / "config"; }
    std::filesystem::path logDir() const { return dir_ / "logs"; }
    std::filesystem::path dataHome() const { return dir_ / "data"; }
    std::filesystem::path serviceDir() const { return dataHome() / "dbus-1" / "services"; }
    std::filesystem::path activationFile() const { return serviceDir() / "org.brenmo.BrenmoSrv.service"; }

    // The environment the server runs in (by hand or started by the bus).
    std::map<std::string, std::string> env() const
    {
        return {{"BRENMO_CONFIG_DIR", configDir().string()},
                {"XDG_DATA_HOME", dataHome().string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    // Runs BrenmoSrv with the arguments to its end; its exit status.
    int run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv = {}) const
    {
        const pid_t pid = start(args, extraEnv);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts BrenmoSrv as the test's child; its standard error goes to ERRORFILE when given.
    pid_t start(const std::vector<std::string>& args, const std::map<std::string, std::string>& extraEnv = {},
                const std::filesystem::path& errorFile = {}) const
    {
        auto vars = env();
        for (const auto& [k, v] : extraEnv)
            vars[k] = v;
        brenmo::testing::Environment envp(vars);
        std::vector<std::string> argText{serverProgram()};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argText)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, serverProgram(), &actions, nullptr, argv.data(), envp.get());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("cannot start BrenmoSrv");
        return pid;
    }

    // The text of the server's log file(s).
    std::string logText() const
    {
        std::string all;
        if (!std::filesystem::exists(logDir()))
            return all;
        for (const auto& f : std::filesystem::directory_iterator(logDir())) {
            std::ifstream in(f.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

private:
    std::filesystem::path dir_;
};

// Waits until the server's name has an owner on the connection's bus (or has none).
inline bool waitServerName(const QDBusConnection& c, bool owned,
                           std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
{
    const QString name = QString::fromUtf8(bus::kServiceName.data());
    QDBusServiceWatcher watcher(name, c, QDBusServiceWatcher::WatchForOwnerChange);
    bool now = c.interface()->isServiceRegistered(name).value();
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged,
                     [&](const QString&, const QString&, const QString& newOwner) { now = !newOwner.isEmpty(); });
    return processUntil([&] { return now == owned; }, timeout);
}

inline pid_t serverPid(const QDBusConnection& c)
{
    return static_cast<pid_t>(c.interface()->servicePid(QString::fromUtf8(bus::kServiceName.data())).value());
}

} // namespace brenmo::test
