// A client of the server on the bus, against simulated devices on a pty line: the whole road of
// a request, from the proxy through the bus, the object, the master and the transport to the
// device and back as OnExchange.

#include <cerrno>
#include <cstring>
#include <fstream>

#include <QDBusMessage>

#include <gtest/gtest.h>

#include "common/dbus/mb_com_master_proxy.h"
#include "common/type_library.h"
#include "server_process.h"
#include "sim/testing/sim_process.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace std::chrono_literals;

namespace {

const char* kBench = R"(
line bus1 rtu 19200
device 1 name="Прибор 1"
  holding 0..9 = 100 101 102 103 104 105 106 107 108 109
device 2
  holding 0..9 = 0
  fault silence
device 3
  holding 0..9 = 0
  fault bad-crc
)";

struct Answer {
    int qid, addr, fun;
    Variant value;
    int result;
};

// A client: its own connection, one Modbus object, the answers it received.
class Client {
public:
    Client(const std::string& address, const QString& name)
        : name_(name), connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name))
    {
        proxy_ = std::make_unique<MBComMasterProxy>(connection_);
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnChangeConnected, [this](bool c) { changes.push_back(c); });
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnExchange,
                         [this](int q, int a, int f, const Variant& v, int r) { answers.push_back({q, a, f, v, r}); });
    }
    ~Client() { leave(); }

    MBComMasterProxy& operator*() { return *proxy_; }
    MBComMasterProxy* operator->() { return proxy_.get(); }
    const QDBusConnection& connection() const { return connection_; }

    // Closes the connection without releasing anything, as a killed client does.
    void leave()
    {
        if (!proxy_)
            return;
        proxy_.reset(); // its Release goes nowhere once the connection is closed below
        QDBusConnection::disconnectFromBus(name_);
    }

    const Answer* answerTo(int qid) const
    {
        for (const Answer& a : answers)
            if (a.qid == qid)
                return &a;
        return nullptr;
    }
    bool waitAnswer(int qid) { return test::processUntil([&] { return answerTo(qid) != nullptr; }); }

    std::vector<bool> changes;
    std::vector<Answer> answers;

private:
    QString name_;
    QDBusConnection connection_;
    std::unique_ptr<MBComMasterProxy> proxy_;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ModbusOverBus, ActivatedServerReadsSimulatedDevicesForItsClients)
{
    test::app();
    sim::testing::SimProcess sim(kBench);
    test::ServerHome home;
    ASSERT_EQ(home.run({"-REGSERVER"}), 0);
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());

    Client first(bus.address(), "first");
    const pid_t server = test::serverPid(first.connection());
    ASSERT_GT(server, 0);
    first->Advise();
    first->setComPort(QString::fromStdString(sim.path("bus1")));
    first->setComSpeed(19200);
    first->setRetries(1);
    first->setAnswerDelay(brenmo::testing::kSimAnswerMs);
    ASSERT_TRUE(first->setConnected(true));
    ASSERT_TRUE(test::processUntil([&] { return !first.changes.empty(); }));
    EXPECT_EQ(first.changes, std::vector<bool>{true});

    // Register values of device 1; then a silent device, a bad checksum, an exception 2.
    const Variant words = Variant::i4(dtUnsignedWord);
    first->ReadHoldRegs(10, 0, 0, words, 10);
    first->setDeviceAddres(2);
    first->ReadHoldRegs(11, 0, 0, words, 1);
    first->setDeviceAddres(3);
    first->ReadHoldRegs(12, 0, 0, words, 1);
    first->setDeviceAddres(1);
    first->ReadHoldRegs(13, 0, 100, words, 1);
    for (int qid : {10, 11, 12, 13})
        ASSERT_TRUE(first.waitAnswer(qid)) << qid;
    const Answer* values = first.answerTo(10);
    EXPECT_EQ(values->result, mbcOK);
    EXPECT_EQ(values->addr, 1);
    EXPECT_EQ(values->fun, 3);
    std::vector<Variant> expected;
    for (uint16_t v = 100; v < 110; ++v)
        expected.push_back(Variant::ui2(v));
    EXPECT_EQ(values->value, Variant::array(expected)) << values->value.toText();
    EXPECT_EQ(first.answerTo(11)->result, mbcNoAnswer);
    EXPECT_EQ(first.answerTo(11)->addr, 2);
    EXPECT_EQ(first.answerTo(12)->result, mbcCheckSumError);
    EXPECT_EQ(first.answerTo(13)->result, mbcIDA);

    // One sink only; another client may not touch the object.
    EXPECT_THROW(first->Advise(), BusError);
    Client second(bus.address(), "second");
    QDBusMessage call = QDBusMessage::createMethodCall("org.brenmo.BrenmoSrv", first->path(),
                                                       "org.brenmo.BrenmoSrv.IMBComMaster", "FreeAllTasks");
    EXPECT_EQ(second.connection().call(call, QDBus::Block, brenmo::testing::kEventWaitMs).errorName(),
              "org.brenmo.BrenmoSrv.Error.AccessDenied");

    // The second client names the same line: it shares the first one's transport.
    second->Advise();
    second->setComPort(QString::fromStdString(sim.path("bus1")));
    ASSERT_TRUE(second->setConnected(true));
    second->GetDeviceName(20);
    ASSERT_TRUE(second.waitAnswer(20));
    EXPECT_EQ(second.answerTo(20)->result, mbcOK);
    EXPECT_TRUE(first.answers.size() == 4u); // the second client's answer went to its own sink

    // Both clients leave without a word: the server gives the line back and, started by the bus,
    // ends.
    first.leave();
    second.leave();
    ASSERT_TRUE(brenmo::testing::waitProcessEnd(server, brenmo::testing::kEventWait));
    const std::string log = home.logText();
    EXPECT_EQ(count(log, "Создание транспорта"), 1u) << log;
    EXPECT_EQ(count(log, "Удаление транспорта"), 1u) << log;
    EXPECT_NE(log.find("Закрытие сервера"), std::string::npos);
    brenmo::testing::endProcess(server);
}

TEST(ModbusOverBus, ALineThatDoesNotOpenSaysWhyUntilAConnectSucceeds)
{
    test::app();
    sim::testing::SimProcess sim(kBench);
    test::ServerHome home;
    std::ofstream(home.configDir() / "BrenmoSrv.ini", std::ios::app) << "[Com]\nCOM5=/dev/brenmo-no-line\n";
    ASSERT_EQ(home.run({"-REGSERVER"}), 0);
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());

    const std::string noSuchFile = std::strerror(ENOENT);
    const struct {
        const char* port;
        std::string reason;
    } cases[] = {
        {"/dev/nonexistent", "cannot open /dev/nonexistent: " + noSuchFile},
        {"/etc/passwd", "/etc/passwd is not a serial device"},
        {"/dev/null", "/dev/null: not a serial device"},
        {"com5", "cannot open /dev/brenmo-no-line: " + noSuchFile}, // named by the device it maps to
    };
    Client client(bus.address(), "client");
    const pid_t server = test::serverPid(client.connection());
    ASSERT_GT(server, 0);
    client->Advise();
    EXPECT_EQ(client->ConnectError(), "");
    for (const auto& c : cases) {
        client->setComPort(c.port);
        EXPECT_FALSE(client->setConnected(true)) << c.port;
        EXPECT_EQ(client->ConnectError().toStdString(), c.reason);
    }
    ASSERT_TRUE(test::processUntil([&] { return client.changes.size() == std::size(cases); }));
    EXPECT_EQ(client.changes, std::vector<bool>(std::size(cases), false));

    client->setComPort(QString::fromStdString(sim.path("bus1")));
    ASSERT_TRUE(client->setConnected(true));
    EXPECT_EQ(client->ConnectError(), "");

    client.leave();
    ASSERT_TRUE(brenmo::testing::waitProcessEnd(server, 15s));
    brenmo::testing::endProcess(server);
}
