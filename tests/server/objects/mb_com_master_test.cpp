/*
 * Drives the server's MBComMaster object through its D-Bus proxy, with FakeModbusEngine in place
 * of the real engine. Calls and property writes go from the proxy over the bus to the object, and
 * the tests read what reached the engine from its record; answers go the other way, from deliver()
 * through the master's handler to the proxy's signals. Signals arrive only while Qt events are
 * processed, so tests wait for them with processUntil, and for requests sent without a reply with
 * the engine's waitFor. Effects of setConnected are checked as soon as it returns.
 */
#include "server/objects/mb_com_master.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include "common/dbus/mb_com_master_proxy.h"
#include "fake_modbus_engine.h"
#include "object_server_harness.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using brenmo::test::FakeModbusEngine;
using namespace brenmo::srv;

namespace {

const QString kService = QString::fromUtf8(bus::kServiceName.data());
// The interface that holds both the methods and the properties, so it serves as the interface of
// raw calls and as the first argument of Get, Set and GetAll.
const QString kDual = QStringLiteral("org.brenmo.BrenmoSrv.IMBComMaster");

Variant arr(std::vector<Variant> items) { return Variant::array(std::move(items)); }

class MBComMasterTest : public ::testing::Test {
protected:
    // The server holds a pointer to engine_, which is therefore declared before harness_ and
    // destroyed after it.
    MBComMasterTest() : harness_(srv::TServerEngines{&engine_}) {}

    void SetUp() override
    {
        ASSERT_TRUE(harness_.ok);
        proxy_ = std::make_unique<MBComMasterProxy>();
        // Takes the object's single sink for every test here; a further Advise is refused until
        // Unadvise gives it up.
        proxy_->Advise();
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnChangeConnected, [this](bool c) { changes_.push_back(c); });
        QObject::connect(proxy_.get(), &MBComMasterProxy::OnExchange,
                         [this](int qid, int addr, int fun, const Variant& v, int result) {
                             exchanges_.push_back({qid, addr, fun, v, result});
                         });
    }

    // Connects on a line that opens; returns the master's ID.
    int32_t connect(const QString& port = "/dev/pts/7", int speed = 19200)
    {
        proxy_->setComPort(port);
        proxy_->setComSpeed(speed);
        // setConnected returns the state after the call, so true means that the line is open,
        // while a disconnect that works returns false.
        EXPECT_TRUE(proxy_->setConnected(true));
        // The engine calls are recorded before setConnected returns, so no wait is needed. The
        // last CreateMaster is taken because a test may connect more than once; -1 means that none
        // was made.
        const auto masters = engine_.callsOf("CreateMaster");
        return masters.empty() ? -1 : masters.back().id;
    }

    // A raw call from another client connection.
    static QDBusMessage callAs(const QDBusConnection& c, const QString& path, const QString& iface,
                               const QString& member, const QVariantList& args = {})
    {
        // Going past the proxy lets a test call from a foreign connection, name members that do
        // not exist and pass arguments of the wrong type. An error comes back as the reply message
        // and is not thrown.
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, member);
        m.setArguments(args);
        return c.call(m, QDBus::Block, brenmo::testing::kEventWaitMs);
    }

    struct Exchange {
        int qid, addr, fun;
        Variant value;
        int result;
    };

    FakeModbusEngine engine_;
    test::ObjectServerHarness harness_;
    std::unique_ptr<MBComMasterProxy> proxy_;
    std::vector<bool> changes_;
    std::vector<Exchange> exchanges_;
};

} // namespace

TEST_F(MBComMasterTest, ANewObjectHasTheDefaults)
{
    EXPECT_EQ(proxy_->ComPort(), "COM1");
    EXPECT_EQ(proxy_->ComSpeed(), 19200);
    EXPECT_FALSE(proxy_->Connected());
    EXPECT_EQ(proxy_->LinkType(), mbcRS232_422);
    EXPECT_EQ(proxy_->Mode(), mbcRTU);
    EXPECT_EQ(proxy_->Parity(), mbcNo);
    EXPECT_EQ(proxy_->DeviceAddres(), 1);
    EXPECT_EQ(proxy_->Retries(), 10);
    EXPECT_EQ(proxy_->AnswerDelay(), 500);
    EXPECT_EQ(proxy_->InterByte(), 0);
    EXPECT_TRUE(proxy_->OptimalUseFunction());
    EXPECT_TRUE(proxy_->AdjustToWord());
    EXPECT_TRUE(proxy_->path().startsWith("/org/brenmo/BrenmoSrv/MBComMaster/"));
}

// Covers one full cycle of connect, repeated connect and disconnect, with the arrays the engine
// gets and the events the client sees.
TEST_F(MBComMasterTest, ConnectBuildsTheLineAndMasterPropsAndReportsBeforeReturning)
{
    proxy_->setMode(mbcASCII);
    proxy_->setParity(mbcEven);
    proxy_->setDeviceAddres(7);
    const int32_t master = connect("/dev/pts/7", 115200);
    ASSERT_NE(master, -1);
    const auto transports = engine_.callsOf("CreateTransport");
    ASSERT_EQ(transports.size(), 1u);
    // The two sevens are unrelated: the one here is the code for 115200 baud, while the device
    // address 7 goes into the master's array. The 500 is the default answer delay.
    EXPECT_EQ(transports[0].value, arr({Variant::i4(0), Variant::str("/dev/pts/7"), Variant::i4(7), Variant::i4(0),
                                        Variant::i4(500), Variant::ui4(0), Variant::i4(10)}));
    // After the leading 0 come the address 7, 1 for ASCII, 2 for even parity and the 10 retries;
    // the two booleans are the defaults of OptimalUseFunction and AdjustToWord. Parity thus
    // travels with the master and not with the line.
    EXPECT_EQ(engine_.callsOf("CreateMaster")[0].value,
              arr({Variant::i4(0), Variant::i4(7), Variant::i4(1), Variant::i4(2), Variant::i4(10),
                   Variant::boolean(true), Variant::boolean(true)}));
    // The fake numbers transports from 100 and masters from 500, so swapping the two IDs would
    // show up here.
    EXPECT_EQ(engine_.callsOf("SetMasterTransport")[0].value, Variant::i4(transports[0].id));
    // The event was sent before the reply, so it is waiting in the queue by now.
    ASSERT_TRUE(test::processUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_, std::vector<bool>{true});

    proxy_->setConnected(true); // already connected: nothing, no event
    EXPECT_FALSE(proxy_->setConnected(false));
    EXPECT_EQ(engine_.callsOf("FreeMaster").size(), 1u);
    EXPECT_EQ(engine_.callsOf("ReleaseTransport")[0].id, transports[0].id);
    // Exactly two changes, one true and one false, also show that the repeated connect sent no
    // event.
    ASSERT_TRUE(test::processUntil([&] { return changes_.size() == 2; }));
    EXPECT_FALSE(changes_[1]);
}

TEST_F(MBComMasterTest, LinePropsFollowTheConversionTables)
{
    // Each row gives the properties set and the codes expected at places 2 and 0 of the transport
    // array. Link type 5 is no known one and falls back to kind 0.
    const struct {
        int speed, linkType;
        int speedCode; // -1: the connect fails
        Variant kind;
    } cases[] = {
        {1200, 0, 0, Variant::i4(0)},   {2400, 0, 1, Variant::i4(0)},  {4800, 1, 2, Variant::i4(1)},
        {9600, 0, 3, Variant::i4(0)},   {19200, 5, 4, Variant::i4(0)}, {38400, 0, 5, Variant::i4(0)},
        {57600, 1, 6, Variant::i4(1)},  {115200, 0, 7, Variant::i4(0)}, {14400, 0, -1, {}},
        {0, 0, -1, {}},
    };
    for (const auto& c : cases) {
        // Empties the record so that the first CreateTransport found belongs to this row.
        engine_.clear();
        proxy_->setComSpeed(c.speed);
        proxy_->setLinkType(c.linkType);
        EXPECT_EQ(proxy_->setConnected(true), c.speedCode >= 0) << c.speed;
        const auto t = engine_.callsOf("CreateTransport");
        if (c.speedCode < 0) {
            EXPECT_TRUE(t.empty()) << c.speed; // an unsupported speed never reaches the line
            continue;
        }
        ASSERT_EQ(t.size(), 1u);
        const auto& props = t[0].value.asArray().items;
        EXPECT_EQ(props[0], c.kind) << c.speed;
        EXPECT_EQ(props[2], Variant::i4(c.speedCode)) << c.speed;
        // The next row can only set its speed and link type on a disconnected object, because a
        // connected one keeps the old values.
        proxy_->setConnected(false);
    }
    // RS-485 puts the time-outs where its transport reads them.
    engine_.clear();
    // With RS-485 the time-outs sit one place earlier than with RS-232: the answer delay of 2000
    // is at place 3 and not 4, and the inter-byte time of 10 at place 4 and not 5. The port is
    // still the default COM1, as this test never sets one.
    proxy_->setLinkType(mbcRS485);
    proxy_->setAnswerDelay(2000);
    proxy_->setInterByte(10);
    proxy_->setComSpeed(9600);
    proxy_->setConnected(true);
    EXPECT_EQ(engine_.callsOf("CreateTransport")[0].value,
              arr({Variant::i4(1), Variant::str("COM1"), Variant::i4(3), Variant::i4(2000), Variant::ui4(10),
                   Variant::i4(10), Variant::i4(0)}));
    // Even is 2 and odd is 1 on the line. A value outside the known ones, such as parity 9 or mode
    // 7, gives 0 and is not an error.
    EXPECT_EQ(MBLineParityCode(mbcEven), 2);
    EXPECT_EQ(MBLineParityCode(mbcOdd), 1);
    EXPECT_EQ(MBLineParityCode(mbcNo), 0);
    EXPECT_EQ(MBLineParityCode(9), 0);
    EXPECT_EQ(MBModeCode(7), 0);
}

TEST_F(MBComMasterTest, APortThatDoesNotOpenReportsFalseInsideTheCallAndSaysWhy)
{
    EXPECT_EQ(proxy_->ConnectError(), "");
    // Makes the fake's CreateTransport return -1 together with its failure text.
    engine_.nextTransportResult = -1;
    EXPECT_FALSE(proxy_->setConnected(true));
    EXPECT_FALSE(proxy_->Connected());
    // The transport comes first, so a port that does not open leaves no master behind that would
    // have to be freed.
    EXPECT_TRUE(engine_.callsOf("CreateMaster").empty());
    ASSERT_TRUE(test::processUntil([&] { return !changes_.empty(); }));
    // A failed connect sends its false event although the object was not connected before; a
    // client that waits for the event is not left hanging.
    EXPECT_EQ(changes_, std::vector<bool>{false});
    EXPECT_EQ(proxy_->ConnectError().toStdString(), engine_.nextTransportFailure);

    // A transport that gives no reason still leaves one that names the port.
    engine_.nextTransportFailure.clear();
    proxy_->setComPort("COM3");
    EXPECT_FALSE(proxy_->setConnected(true));
    EXPECT_EQ(proxy_->ConnectError(), "cannot open COM3");

    // The fake would open the port again, so the failure that follows can only come from the
    // speed.
    engine_.nextTransportResult = 0;
    proxy_->setComSpeed(14400);
    EXPECT_FALSE(proxy_->setConnected(true));
    EXPECT_EQ(proxy_->ConnectError(), "unsupported baud rate 14400");

    // Written by the server only.
    QDBusMessage set = QDBusMessage::createMethodCall(kService, proxy_->path(), "org.freedesktop.DBus.Properties", "Set");
    set.setArguments({kDual, "ConnectError", QVariant::fromValue(QDBusVariant(QString("x")))});
    // Only the kind of reply is checked here, not the name of the error.
    EXPECT_EQ(QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type(), QDBusMessage::ErrorMessage);

    proxy_->setComSpeed(19200);
    EXPECT_TRUE(proxy_->setConnected(true));
    // A connect that succeeds clears the reason left by the earlier failures.
    EXPECT_EQ(proxy_->ConnectError(), "");
}

TEST_F(MBComMasterTest, RequestsBecomeTaskArraysOnlyWhileConnected)
{
    // Uses qid 1, as the Exchange below does. Were it queued and not dropped, there would be 14
    // tasks and the size check would fail.
    proxy_->ReadHoldRegs(1, 0, 0, Variant::i4(dtUnsignedWord), 2); // not connected: dropped
    const int32_t master = connect();
    const Variant dt = Variant::i4(dtSingle);
    const Variant val = Variant::ui2(5);
    proxy_->Exchange(1, 9, 3, 4, 100, 6, Variant::bytes({0, 1}));
    proxy_->GetDeviceName(2);
    proxy_->ReadHoldRegs(3, 1000, 16, dt, 4);
    proxy_->WriteHoldRegs(4, 0, 17, val);
    proxy_->ReadInputRegs(5, 0, 18, dt, 1);
    proxy_->ReadHoldBins(6, 0, 19, 9);
    proxy_->WriteHoldBins(7, 0, 20, Variant::boolean(true));
    proxy_->ReadInputBins(8, 0, 21, 3);
    proxy_->ReadTimeArch(9, 1, 2, 24, 3, 4, 5, 6, 7, dt);
    proxy_->ReadIndexArch(10, 1, 2, 3);
    proxy_->ReadStatus(11, 500);
    proxy_->TestDevice(12);
    proxy_->ResetDeviceCOMOption(13);
    // The requests return before the server has handled them, so the test waits for all 13 before
    // it compares.
    ASSERT_TRUE(engine_.waitFor("AddTask", 13));
    const auto i = [](int v) { return Variant::i4(v); };
    const auto k = [](int v) { return Variant::ui1(static_cast<uint8_t>(v)); };
    // A task starts with its kind as ui1, then the qid and the arguments as i4, while values such
    // as the ui2 5 keep their own type. ReadIndexArch has three arguments, and a missing Variant
    // fills its last place. TestDevice and ResetDeviceCOMOption share kind 11 and differ only in
    // the bytes and the word after the qid.
    const Variant expected[] = {
        // The server's private copy turns a byte array into an array of byte variants.
        arr({k(0), i(1), i(9), i(3), i(100), arr({Variant::ui1(0), Variant::ui1(1)})}),
        arr({k(1), i(2)}),
        arr({k(2), i(3), i(1000), i(16), dt, i(4)}),
        arr({k(3), i(4), i(0), i(17), val}),
        arr({k(4), i(5), i(0), i(18), dt, i(1)}),
        arr({k(5), i(6), i(0), i(19), i(9)}),
        arr({k(6), i(7), i(0), i(20), Variant::boolean(true)}),
        arr({k(7), i(8), i(0), i(21), i(3)}),
        arr({k(8), i(9), i(1), i(2), i(24), i(3), i(4), i(5), i(6), i(7), dt}),
        arr({k(9), i(10), i(1), i(2), i(3), Variant::missing()}),
        arr({k(10), i(11), i(500)}),
        arr({k(11), i(12), Variant::ui1(0), Variant::ui1(0), Variant::ui2(0xAAAA)}),
        arr({k(11), i(13), Variant::ui1(0), Variant::ui1(1), Variant::ui2(0xFF00)}),
    };
    const auto tasks = engine_.callsOf("AddTask");
    ASSERT_EQ(tasks.size(), std::size(expected));
    for (size_t n = 0; n < tasks.size(); ++n) {
        EXPECT_EQ(tasks[n].id, master);
        EXPECT_EQ(tasks[n].value, expected[n]) << "request " << n << ": " << tasks[n].value.toText();
    }
    // Calls from one client arrive in the order sent, so once FreeAllTasks is recorded FreeTask is
    // there too and can be read by index.
    proxy_->FreeTask(3);
    proxy_->FreeAllTasks();
    ASSERT_TRUE(engine_.waitFor("FreeAllTasks", 1));
    EXPECT_EQ(engine_.callsOf("FreeTask")[0].value, Variant::i4(3));
}

TEST_F(MBComMasterTest, SettingsReachTheMasterAndTheLineButTheLineKeepsItsName)
{
    const int32_t master = connect("/dev/pts/7", 9600);
    // Drops the calls made by the connect, so that the counts below cover only the setters.
    engine_.clear();
    proxy_->setLinkType(mbcRS485);
    proxy_->setComPort("/dev/pts/8");
    proxy_->setComSpeed(115200);
    proxy_->setDeviceAddres(42);
    proxy_->setAnswerDelay(900);
    // Link type, port and speed are ignored without an error while connected, so a client has to
    // read them back to notice.
    EXPECT_EQ(proxy_->LinkType(), mbcRS232_422);
    EXPECT_EQ(proxy_->ComPort(), "/dev/pts/7");
    EXPECT_EQ(proxy_->ComSpeed(), 9600);
    const auto masterProps = engine_.callsOf("SetMasterProps");
    // Five setters ran, yet the master and the line each got one update: the address went to the
    // master, the answer delay to the line, and the three ignored ones caused none.
    ASSERT_EQ(masterProps.size(), 1u);
    EXPECT_EQ(masterProps[0].id, master);
    EXPECT_EQ(masterProps[0].value.asArray().items[1], Variant::i4(42));
    const auto lineProps = engine_.callsOf("SetTransportProps");
    ASSERT_EQ(lineProps.size(), 1u);
    // The whole array is sent again, not just the changed delay. Place 2 still holds 3, the code
    // for 9600, and not the 7 that 115200 would give.
    EXPECT_EQ(lineProps[0].value, arr({Variant::i4(0), Variant::str("/dev/pts/7"), Variant::i4(3), Variant::i4(0),
                                       Variant::i4(900), Variant::ui4(0), Variant::i4(10)}));
    // Disconnected, the line may be named anew.
    proxy_->setConnected(false);
    proxy_->setComPort("/dev/pts/8");
    EXPECT_EQ(proxy_->ComPort(), "/dev/pts/8");
}

TEST_F(MBComMasterTest, AnswersReachTheSinkAsOnExchangeWithAnyResult)
{
    const int32_t master = connect();
    const Variant values = Variant::array({Variant::ui2(1), Variant::ui2(65535)});
    // Place 0 is the task kind, which the event does not carry. Then follow the qid 7, the address
    // and the function, both 3 here, the values and the result.
    engine_.deliver(master, arr({Variant::ui1(2), Variant::i4(7), Variant::i4(3), Variant::i4(3), values, Variant::i4(0)}));
    // A result other than 0 is passed on like any other, with its null value unchanged; the next
    // answer does the same with a negative qid.
    engine_.deliver(master, arr({Variant::ui1(2), Variant::i4(8), Variant::i4(3), Variant::i4(3), Variant::null(),
                                 Variant::i4(18)}));
    engine_.deliver(master, arr({Variant::ui1(12), Variant::i4(-2), Variant::i4(4), Variant::i4(65), Variant(),
                                 Variant::i4(19)}));
    ASSERT_TRUE(test::processUntil([&] { return exchanges_.size() == 3; }));
    EXPECT_EQ(exchanges_[0].qid, 7);
    EXPECT_EQ(exchanges_[0].addr, 3);
    EXPECT_EQ(exchanges_[0].fun, 3);
    EXPECT_EQ(exchanges_[0].value, values);
    EXPECT_EQ(exchanges_[0].result, mbcOK);
    EXPECT_EQ(exchanges_[1].value, Variant::null());
    EXPECT_EQ(exchanges_[1].result, 18);
    EXPECT_EQ(exchanges_[2].qid, -2);
    EXPECT_EQ(exchanges_[2].result, 19);

    // Without a sink no event is sent.
    proxy_->Unadvise();
    engine_.deliver(master, arr({Variant::ui1(1), Variant::i4(9), Variant::i4(3), Variant::i4(17), Variant(), Variant::i4(1)}));
    proxy_->Advise(); // a round trip after the answer: an event would have arrived before its reply
    test::app().processEvents();
    EXPECT_EQ(exchanges_.size(), 3u);
}

TEST_F(MBComMasterTest, OneSinkOnlyAndOnlyTheOwnerMayCall)
{
    // EXPECT_THROW checks only the type, so the inner try checks the error's name first and then
    // throws it on.
    EXPECT_THROW(
        {
            try {
                proxy_->Advise();
            } catch (const BusError& e) {
                EXPECT_EQ(e.name(), "org.brenmo.BrenmoSrv.Error.AdviseLimit");
                throw;
            }
        },
        BusError);

    // The server tells clients apart by their bus connection, so a second connection in the same
    // process counts as a stranger.
    QDBusConnection other = test::otherConnection("other-client");
    const QString path = proxy_->path();
    // The arguments are well formed, so a refusal can only come from the caller not being the
    // owner.
    const struct {
        QString iface, member;
        QVariantList args;
    } calls[] = {
        {kDual, "ReadHoldRegs", {1, 0, 0, toBus(Variant::i4(18)), 1}},
        {kDual, "FreeAllTasks", {}},
        {"org.brenmo.BrenmoSrv.Object", "Advise", {}},
        {"org.brenmo.BrenmoSrv.Object", "Release", {}},
        {"org.freedesktop.DBus.Properties", "Get", {kDual, "ComPort"}},
        {"org.freedesktop.DBus.Properties", "Set", {kDual, "ComPort", QVariant::fromValue(QDBusVariant("/dev/x"))}},
        {"org.freedesktop.DBus.Properties", "GetAll", {kDual}},
    };
    for (const auto& c : calls) {
        const QDBusMessage r = callAs(other, path, c.iface, c.member, c.args);
        EXPECT_EQ(r.errorName(), "org.brenmo.BrenmoSrv.Error.AccessDenied") << c.member.toStdString();
    }
    // The owner's call still works and shows the default port: neither the stranger's Set nor its
    // Release took effect.
    EXPECT_EQ(proxy_->ComPort(), "COM1");
    // Introspection stays open.
    const QDBusMessage r = callAs(other, path, "org.freedesktop.DBus.Introspectable", "Introspect");
    EXPECT_TRUE(r.arguments().value(0).toString().contains("IMBComMasterEvents"));
    QDBusConnection::disconnectFromBus("other-client");
}

TEST_F(MBComMasterTest, BadCallsAreRefusedWithTheBusErrors)
{
    const QDBusConnection& c = proxy_->connection();
    const QString path = proxy_->path();
    // These calls come from the owner's own connection, so the errors stem from the call itself.
    // The first row passes 18 as a plain integer where a wrapped Variant is needed, and the second
    // leaves out the last argument.
    const struct {
        QString path, iface, member;
        QVariantList args;
        QString error;
    } cases[] = {
        {path, kDual, "ReadHoldRegs", {1, 0, 0, 18, 1}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {path, kDual, "ReadHoldRegs", {1, 0, 0, toBus(Variant::i4(18))}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {path, kDual, "NoSuchMember", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
        {path, "org.freedesktop.DBus.Properties", "Get", {kDual, "Nope"}, "org.freedesktop.DBus.Error.UnknownProperty"},
        {path, "org.freedesktop.DBus.Properties", "Set", {kDual, "ComSpeed", QVariant::fromValue(QDBusVariant("x"))},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {path + "0", kDual, "FreeAllTasks", {}, "org.freedesktop.DBus.Error.UnknownObject"},
        {"/org/brenmo/BrenmoSrv", "org.brenmo.BrenmoSrv.Factory", "CreateObject", {QString("AnyMaster")},
         "org.brenmo.BrenmoSrv.Error.ClassNotRegistered"},
        {"/org/brenmo/BrenmoSrv", "org.brenmo.BrenmoSrv.Factory", "CreateObject", {QString("Nothing")},
         "org.brenmo.BrenmoSrv.Error.ClassNotRegistered"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(callAs(c, k.path, k.iface, k.member, k.args).errorName(), k.error) << k.member.toStdString();
    // A 32-bit property set from a script as any integer type that fits is taken.
    EXPECT_EQ(callAs(c, path, "org.freedesktop.DBus.Properties", "Set",
                     {kDual, "Retries", QVariant::fromValue(QDBusVariant(QVariant::fromValue(qlonglong(3))))})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(proxy_->Retries(), 3);
    // By CLSID, in any spelling.
    const QDBusMessage made = callAs(c, "/org/brenmo/BrenmoSrv", "org.brenmo.BrenmoSrv.Factory", "CreateObject",
                                     {QString("c27bf2dd-a2f2-4bbc-aa25-ab479944cf90")});
    // The CLSID is given here in lower case without braces. Each CreateObject makes a new object,
    // so its path must differ from the proxy's.
    ASSERT_EQ(made.type(), QDBusMessage::ReplyMessage);
    EXPECT_NE(made.arguments().at(0).value<QDBusObjectPath>().path(), path);
}

TEST_F(MBComMasterTest, ReleaseAndAVanishedClientGiveTheLineBack)
{
    connect();
    proxy_->Release();
    ASSERT_TRUE(engine_.waitFor("ReleaseTransport", 1));
    // Counted without a wait of its own, which holds only if the master is freed before its line
    // is released.
    EXPECT_EQ(engine_.callsOf("FreeMaster").size(), 1u);
    EXPECT_EQ(harness_.objectCount(), 0u);
    EXPECT_EQ(harness_.lastReleases, 1);

    // A second client connects on its own connection and then goes away without a word.
    engine_.clear();
    {
        QDBusConnection c2 = test::otherConnection("leaving-client");
        MBComMasterProxy p1(c2), p2(c2);
        p1.setComPort("/dev/pts/3");
        EXPECT_TRUE(p1.setConnected(true));
        // Both proxies have an object on the server, though only p1 opened a line; one
        // ReleaseTransport is therefore all there is to wait for below.
        EXPECT_EQ(harness_.objectCount(), 2u);
    }
    QDBusConnection::disconnectFromBus("leaving-client");
    ASSERT_TRUE(engine_.waitFor("ReleaseTransport", 1));
    ASSERT_TRUE(test::processUntil([&] { return harness_.objectCount() == 0; }));
    // Counts how often the server ran out of objects, not the objects themselves: the first
    // Release made it 1, and the two objects of the second client add one together.
    EXPECT_EQ(harness_.lastReleases, 2);
}

TEST_F(MBComMasterTest, AReleasedObjectTakesNoMoreAnswers)
{
    const int32_t master = connect();
    proxy_->Release();
    // The fake only records FreeMaster and keeps the handler, so deliver() can still call it
    // afterwards, as a late answer would.
    ASSERT_TRUE(engine_.waitFor("FreeMaster", 1));
    // The master's thread may still hold the handler: it must not reach the destroyed object.
    engine_.deliver(master, arr({Variant::ui1(2), Variant::i4(1), Variant::i4(1), Variant::i4(3), Variant(), Variant::i4(0)}));
    // The object's path is gone from the bus, so the proxy's property read ends in a BusError and
    // not in a default value.
    EXPECT_THROW(proxy_->Connected(), BusError);
}
