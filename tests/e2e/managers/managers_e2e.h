#pragma once
// A bench manager's world for end-to-end tests: the simulator on a pty, BrenmoSrv started by
// a private bus on the first request, a connection of the test's own, and a watchdog that ends
// a hanging wait so that a broken test fails instead of running into the time-out.

#include "bench/core/message_pump.h"
#include "sim/testing/sim_process.h"
#include "tests/e2e/bus/server_process.h"
#include "tests/support/test_waits.h"

#include <QDBusConnection>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brenmo::test {

class ManagerWorld {
public:
    // SIMENVIRONMENT: "NAME=VALUE" entries for the simulator, e.g. its time scale.
    explicit ManagerWorld(const char* bench, std::vector<std::string> simEnvironment = {})
        : sim(bench, {}, brenmo::testing::kEventWait, std::move(simEnvironment))
    {
        app();
        if (home.run({"-REGSERVER"}) != 0)
            throw std::runtime_error("BrenmoSrv -REGSERVER failed");
        bus = std::make_unique<testing::PrivateBus>(home.dir() / "bus", home.serviceDir(), home.env());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("bench")));
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            fired = true;
            zeb::UserAbort = true;
        });
        watchdog.start(brenmo::testing::kEventWait);
    }
    ~ManagerWorld()
    {
        watchdog.stop();
        zeb::UserAbort = false;
        const pid_t server = connection->isConnected() ? serverPid(*connection) : 0;
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
        if (server > 0)
            testing::endProcess(server);
    }

    QString port(const std::string& line) const { return QString::fromStdString(sim.path(line)); }

    sim::testing::SimProcess sim;
    ServerHome home;
    std::unique_ptr<testing::PrivateBus> bus;
    std::unique_ptr<QDBusConnection> connection;
    QTimer watchdog;
    bool fired = false;
};

} // namespace brenmo::test
