// The generic objects through the running server: a client opens a TFTP line and a dial-up line
// with AnyTransport, follows their states, and reads simulated devices behind them with an
// AnyMaster, synchronously and by events.

#include <gtest/gtest.h>

#include "common/dbus/any_master_proxy.h"
#include "common/dbus/any_transport_proxy.h"
#include "server_process.h"
#include "sim/testing/sim_process.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace std::chrono_literals;

namespace {

const char* kBench = R"(
line t1 rtu 9600
device 5 tftp-modbus
  holding 0 = 4660 22136
line m1 hayes 9600
device 250 hayes-modem
device 1
  holding 0 = 17 18
)";

Variant arr(std::vector<Variant> items) { return Variant::array(std::move(items)); }

// Modbus, the device's address, RTU, no parity, one retry, adjust to word, optimal functions.
Variant masterProps(int address)
{
    return arr({Variant::i4(0), Variant::i4(address), Variant::i4(0), Variant::i4(0), Variant::i4(1),
                Variant::boolean(true), Variant::boolean(true)});
}

// Holding registers 0 and 1 as unsigned words.
Variant readTwo(int qid)
{
    return arr({Variant::i4(2), Variant::i4(qid), Variant::i4(0), Variant::i4(0), Variant::i4(18), Variant::i4(2)});
}

struct State {
    int oldState, newState, id;
};

// One line of a client: its transport object, its master object, what they reported.
struct Line {
    explicit Line(const QDBusConnection& c) : transport(c), master(c)
    {
        transport.Advise();
        master.Advise();
        QObject::connect(&transport, &AnyTransportProxy::OnStateChanged,
                         [this](int o, int n, int id) { states.push_back({o, n, id}); });
        QObject::connect(&master, &AnyMasterProxy::OnExchange, [this](const Variant& v) { exchanges.push_back(v); });
    }

    int Open(const Variant& props, int address)
    {
        transport.SetProps(props);
        transport.setConnected(true);
        if (!test::processUntil([&] { return !states.empty() && (states.back().newState <= 1); }))
            return -1;
        const int id = transport.GetID(0);
        master.SetProps(masterProps(address));
        master.SetTransportID(id);
        return id;
    }

    AnyTransportProxy transport;
    AnyMasterProxy master;
    std::vector<State> states;
    std::vector<Variant> exchanges;
};

std::vector<Variant> twoWords(int first, int second)
{
    return {Variant::ui2(static_cast<uint16_t>(first)), Variant::ui2(static_cast<uint16_t>(second))};
}

} // namespace

TEST(GenericObjectsOverBus, TftpAndModemLinesToSimulatedDevices)
{
    test::app();
    sim::testing::SimProcess sim(kBench);
    const std::string tftp = sim.command("tftp t1:5");
    const int tftpPort = std::stoi(tftp.substr(tftp.find("port=") + 5));
    test::ServerHome home;
    ASSERT_EQ(home.run({"-REGSERVER"}), 0);
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());
    const QString name = QStringLiteral("generic-client");
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    pid_t server = 0;
    {
        // TFTP: the request travels as a file name; the answer comes back in the call's reply.
        Line viaTftp(connection); // its objects start the server by activation
        server = test::serverPid(connection);
        ASSERT_GT(server, 0);
        const int tftpID = viaTftp.Open(arr({Variant::i4(3), Variant::str("127.0.0.1"), Variant::i4(tftpPort),
                                             Variant::i4(2000)}),
                                        5);
        ASSERT_NE(tftpID, -1);
        ASSERT_EQ(viaTftp.states.size(), 1u);
        EXPECT_EQ(viaTftp.states[0].oldState, 3);
        EXPECT_EQ(viaTftp.states[0].newState, 1);
        const Variant answer = viaTftp.master.AddInplaceTask(readTwo(7), brenmo::testing::kEventWaitMs);
        ASSERT_TRUE(answer.isArray()) << answer.toText();
        const auto& a = answer.asArray().items;
        ASSERT_EQ(a.size(), 6u);
        EXPECT_EQ(a[4], Variant::array(twoWords(4660, 22136))) << a[4].toText();
        EXPECT_EQ(a[5].asInteger(), 0);

        // The modem: dialled in the server's factory thread, its progress as states.
        Line viaModem(connection);
        const Variant modem = arr({Variant::i4(2), Variant::str(sim.path("m1")), Variant::i4(3), Variant::boolean(false),
                                   Variant::i4(1000), Variant::i4(20), Variant::i4(0), Variant::str(""),
                                   Variant::boolean(false), Variant::str("5551234"), Variant::i4(10), Variant::i4(1),
                                   Variant::i4(0)});
        const int modemID = viaModem.Open(modem, 1);
        ASSERT_NE(modemID, -1);
        std::vector<int> seen;
        for (const State& s : viaModem.states)
            seen.push_back(s.newState);
        EXPECT_EQ(seen, (std::vector<int>{16, 5, 6, 7, 15, 1}));
        viaModem.master.AddTask(readTwo(8));
        ASSERT_TRUE(test::processUntil([&] { return !viaModem.exchanges.empty(); }));
        const auto& e = viaModem.exchanges[0].asArray().items;
        EXPECT_EQ(e[1].asInteger(), 8);
        EXPECT_EQ(e[4], Variant::array(twoWords(17, 18))) << e[4].toText();
        EXPECT_EQ(e[5].asInteger(), 0);

        viaModem.transport.setConnected(false);
        ASSERT_TRUE(test::processUntil([&] { return viaModem.states.back().newState == 0; }));
        EXPECT_EQ(viaModem.states.back().oldState, 2);
        EXPECT_EQ(viaModem.states.back().id, -1);
        EXPECT_TRUE(test::processUntil([&] { return sim.command("modem m1:250").rfind("ok idle", 0) == 0; }));
        EXPECT_TRUE(viaTftp.exchanges.empty()); // the synchronous answer raised no event
    }
    QDBusConnection::disconnectFromBus(name);
    ASSERT_TRUE(brenmo::testing::waitProcessEnd(server, brenmo::testing::kEventWait));
    brenmo::testing::endProcess(server);
}
