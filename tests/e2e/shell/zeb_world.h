#pragma once
// The world of Zeb417's shell in a test: the simulator's lines, BrenmoSrv registered for
// activation on a private session bus (which the program's session-bus clients then use), and
// a settings folder of its own. Everything is stopped by its process id at the end.

#include "sim/testing/sim_process.h"
#include "tests/e2e/bus/server_process.h"

#include <QDBusConnection>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brenmo::test {

class ZebWorld {
public:
    // SIM_ENVIRONMENT: "NAME=VALUE" entries for the simulator, e.g. its time scale;
    // SIM_ARGUMENTS: more arguments, e.g. "--control" and a socket's path.
    explicit ZebWorld(const std::string& bench, std::vector<std::string> simEnvironment = {},
                      std::vector<std::string> simArguments = {})
        : sim(bench, std::move(simArguments), brenmo::testing::kEventWait, std::move(simEnvironment))
    {
        if (home.run({"-REGSERVER"}) != 0)
            throw std::runtime_error("BrenmoSrv -REGSERVER failed");
        bus = std::make_unique<testing::PrivateBus>(home.dir() / "bus", home.serviceDir(), home.env());
        // Before the program's first use of the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    }
    ~ZebWorld()
    {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const pid_t server = session.isConnected() ? serverPid(session) : 0;
        if (server > 0)
            testing::endProcess(server);
        ::unsetenv("BRENMO_CONFIG_DIR");
    }

    QString port(const std::string& line) const { return QString::fromStdString(sim.path(line)); }

    sim::testing::SimProcess sim;
    ServerHome home;
    std::unique_ptr<testing::PrivateBus> bus;
    QTemporaryDir settings;
};

} // namespace brenmo::test
