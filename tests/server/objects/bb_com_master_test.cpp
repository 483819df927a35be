// BBComMaster on the bus: a client proxy against the server object, the BitBus factory and the
// simulator's BitBus device.
#include "server/objects/bb_com_master.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "common/dbus/bb_com_master_proxy.h"
#include "object_server_harness.h"
#include "sim/testing/sim_process.h"
#include "tests/server/bitbus/sim_line_times.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace brenmo::srv;
using brenmo::test::processUntil;
using brenmo::srv::testing::kSimBefore;
using brenmo::srv::testing::kSimBetween;

namespace {

// In the requests below the high byte picks the param and the low byte its index, with FF where
// the bench gives no index: 0x5001 reads 0x50:1, which is 123, and 0x4FFF reads 0x4F. The tests
// depend on 0x51 being readonly and on the memory starting with 1 2.
constexpr const char* kBench = R"(
line bb bitbus 19200
device 1 bitbus
  param 0x4F = "Теплосчётчик НОРК-010м ёЁ"
  param 0x50:1 = 123
  param 0x64 = "старое"
  param 0x51 = 1
  readonly 0x51
  memory 0x1234 = 1 2 3 4
)";

// One proxy signal, reduced to what the tests compare. Signals without a request number are stored
// with qid 0, and result stays -1 where the signal carries none.
struct Event {
    QString name;
    int qid = 0;
    QVariant value;
    int result = -1;
};

class BBComMasterTest : public ::testing::Test {
protected:
    // The harness gets a pointer to factory_, so factory_ is declared before harness_ and is
    // destroyed after it.
    BBComMasterTest() : harness_(TServerEngines{.BitBus = &factory_}) {}

    void SetUp() override
    {
        ASSERT_TRUE(harness_.ok);
        proxy_ = std::make_unique<BBComMasterProxy>();
        proxy_->Advise();
        auto* p = proxy_.get();
        QObject::connect(p, &BBComMasterProxy::OnChangeConnected, [this](bool c) { add({"OnChangeConnected", 0, c}); });
        QObject::connect(p, &BBComMasterProxy::OnReadInt,
                         [this](int q, int, int, int v, int r) { add({"OnReadInt", q, v, r}); });
        QObject::connect(p, &BBComMasterProxy::OnReadFloat,
                         [this](int q, int, int, double v, int r) { add({"OnReadFloat", q, v, r}); });
        QObject::connect(p, &BBComMasterProxy::OnReadStr,
                         [this](int q, int, int, const QString& v, int r) { add({"OnReadStr", q, v, r}); });
        // Memory answers are kept as hex text, so bytes 1 and 2 are compared as "01 02".
        QObject::connect(p, &BBComMasterProxy::OnReadMem, [this](int q, int, int, const Variant& v, int r) {
            add({"OnReadMem", q, QString::fromStdString(v.toText()), r});
        });
        QObject::connect(p, &BBComMasterProxy::OnWriteInt,
                         [this](int q, int, int, int v, int r) { add({"OnWriteInt", q, v, r}); });
        QObject::connect(p, &BBComMasterProxy::OnWriteFloat,
                         [this](int q, int, int, double v, int r) { add({"OnWriteFloat", q, v, r}); });
        QObject::connect(p, &BBComMasterProxy::OnWriteStr,
                         [this](int q, int, int, const QString& v, int r) { add({"OnWriteStr", q, v, r}); });
        QObject::connect(p, &BBComMasterProxy::OnWriteMem, [this](int q, int, int, const Variant& v, int r) {
            add({"OnWriteMem", q, QString::fromStdString(v.toText()), r});
        });
        QObject::connect(p, &BBComMasterProxy::OnRun, [this](int q, int, int, int r) { add({"OnRun", q, {}, r}); });
        QObject::connect(p, &BBComMasterProxy::OnExchange, [this](int q, const Variant& v, int r) {
            add({"OnExchange", q, QString::fromStdString(v.toText()), r});
        });
    }

    void add(Event e) { events_.push_back(std::move(e)); }

    // Returns the first match only, so an older event with the same qid and name hides a newer
    // one. The pointer goes stale when events_ grows or is cleared.
    const Event* find(int qid, const QString& name)
    {
        for (const Event& e : events_)
            if (e.qid == qid && e.name == name)
                return &e;
        return nullptr;
    }
    // Events are searched in the stored list, so an answer that came before the wait is still
    // found. On a time-out the static "none" event is returned, whose empty value and result -1
    // let the caller's check run without a null pointer.
    const Event& waitFor(int qid, const QString& name)
    {
        static const Event none{"none"};
        processUntil([&] { return find(qid, name) != nullptr; });
        const Event* e = find(qid, name);
        return e ? *e : none;
    }

    // OnChangeConnected is looked up under qid 0, so a test that has already seen one must clear
    // events_ before it calls this again.
    bool connect()
    {
        proxy_->setComPort(QString::fromStdString(sim_.path("bb")));
        // The simulator's line times replace the defaults of 500 and 70 that the first test
        // checks.
        proxy_->setBefore(kSimBefore);
        proxy_->setBetween(kSimBetween);
        proxy_->setConnected(true);
        const Event& e = waitFor(0, "OnChangeConnected");
        return e.value.toBool() && proxy_->Connected();
    }

    sim::testing::SimProcess sim_{kBench};
    TBBComFactory factory_;
    test::ObjectServerHarness harness_;
    std::unique_ptr<BBComMasterProxy> proxy_;
    std::vector<Event> events_;
};

} // namespace

TEST_F(BBComMasterTest, DefaultsAndAsynchronousConnect)
{
    EXPECT_EQ(proxy_->ComPort(), "COM1");
    EXPECT_EQ(proxy_->ComSpeed(), 19200);
    EXPECT_FALSE(proxy_->Connected());
    EXPECT_EQ(proxy_->LinkType(), bbcRS232);
    EXPECT_EQ(proxy_->BBAddress(), 1);
    EXPECT_EQ(proxy_->Retries(), 1);
    EXPECT_EQ(proxy_->Before(), 500);
    EXPECT_EQ(proxy_->Between(), 70);
    EXPECT_EQ(proxy_->Betweens(), bbcBigBetween);

    ASSERT_TRUE(connect());
    proxy_->setComPort("COM9"); // connected: kept
    EXPECT_EQ(proxy_->ComPort(), QString::fromStdString(sim_.path("bb")));
    proxy_->setConnected(false);
    // The first event is the true from connect() and the second the false from this disconnect, so
    // the refused port change sent none.
    ASSERT_TRUE(processUntil([&] { return events_.size() == 2; }));
    EXPECT_FALSE(events_[1].value.toBool());
    EXPECT_FALSE(proxy_->Connected());
}

// All requests are sent before the first wait, and the expected values need them carried out in
// that order: request 4 reads back what 3 wrote, 6 reads the memory before 7 changes it, and 11
// reads it afterwards.
TEST_F(BBComMasterTest, EveryRequestAnswersByItsEventWithCyrillicTextsIntact)
{
    ASSERT_TRUE(connect());
    proxy_->ReadInt(1, 1, 0x5001, 1, 0, kSimBefore, kSimBetween, 0);
    proxy_->ReadStr(2, 1, 0x4FFF, 1, 0, kSimBefore, kSimBetween, 0);
    proxy_->WriteStr(3, 1, 0x64FF, 1, 0, kSimBefore, kSimBetween, 0, "ёлка Ёж");
    proxy_->ReadStr(4, 1, 0x64FF, 1, 0, kSimBefore, kSimBetween, 0);
    // The bench marks 0x51 readonly, so the write is answered with bbcNO and not with a value.
    proxy_->WriteInt(5, 1, 0x51FF, 1, 0, kSimBefore, kSimBetween, 0, 3);
    proxy_->ReadMem(6, 1, 0x1234, 1, 0, kSimBefore, kSimBetween, 0, 2);
    proxy_->WriteMem(7, 1, 0x1234, 1, 0, kSimBefore, kSimBetween, 0, Variant::bytes({9, 8}));
    proxy_->Run(8, 1, 0x00FF, 1, 0, kSimBefore, kSimBetween, 0);
    proxy_->Exchange(9, 0, Variant::bytes({0x50, 1}));
    // Init and ReadArchiv have no event of their own; both answer through OnExchange and are told
    // apart by qid.
    proxy_->Init(10);
    proxy_->ReadArchiv(11, 0, 0x1234, Variant::i4(2));
    proxy_->ReadFloat(12, 1, 0x4203, 1, 0, kSimBefore, kSimBetween, 0); // no such request: fails at once
    proxy_->WriteFloat(13, 1, 0x50FF, 1, 0, kSimBefore, kSimBetween, 0, 1.5);

    // The waits go by qid, not by arrival: request 12 fails at once and may be stored long before
    // its turn here.
    EXPECT_EQ(waitFor(1, "OnReadInt").value.toInt(), 123);
    EXPECT_EQ(waitFor(2, "OnReadStr").value.toString(), QString::fromUtf8("Теплосчётчик НОРК-010м ёЁ"));
    EXPECT_EQ(waitFor(3, "OnWriteStr").value.toString(), QString::fromUtf8("ёлка Ёж"));
    EXPECT_EQ(waitFor(4, "OnReadStr").value.toString(), QString::fromUtf8("ёлка Ёж"));
    EXPECT_EQ(waitFor(5, "OnWriteInt").result, bbcNO);
    EXPECT_EQ(waitFor(6, "OnReadMem").value.toString(), "01 02");
    EXPECT_EQ(waitFor(7, "OnWriteMem").value.toString(), "09 08");
    EXPECT_EQ(waitFor(8, "OnRun").result, bbcOK);
    EXPECT_EQ(waitFor(9, "OnExchange").value.toString(), "31 32 33 00"); // "123" and its closing zero
    EXPECT_EQ(waitFor(10, "OnExchange").result, bbcOK);
    EXPECT_EQ(waitFor(11, "OnExchange").value.toString(), "09 08");
    EXPECT_EQ(waitFor(12, "OnReadFloat").result, bbcERC);
    EXPECT_EQ(waitFor(13, "OnWriteFloat").result, bbcNO); // not a parameter of the device
}

TEST_F(BBComMasterTest, ReleasingTheObjectGivesTheLineBack)
{
    ASSERT_TRUE(connect());
    EXPECT_EQ(factory_.ChannelCount(), 1u);
    proxy_->ReadInt(1, 1, 0x5001, 1, 1000, kSimBefore, kSimBetween, 0); // periodic, still queued at release
    proxy_.reset();
    // The client only drops its proxy; the server object goes later, so its count is polled while
    // events are processed.
    ASSERT_TRUE(processUntil([&] { return harness_.objectCount() == 0; }));
    // The channel count is read only once the factory is idle, since the object's going alone does
    // not show that the line is closed.
    ASSERT_TRUE(factory_.WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(factory_.ChannelCount(), 0u);
}

TEST_F(BBComMasterTest, ALineThatDoesNotOpenSaysWhyUntilAConnectSucceeds)
{
    // Four ways to fail: a missing node, a regular file, a device that is no serial line, and a
    // bare name that is not a known port. strerror supplies the system's own words for the first.
    const struct {
        const char* port;
        std::string reason;
    } cases[] = {
        {"/dev/nonexistent", std::string("cannot open /dev/nonexistent: ") + std::strerror(ENOENT)},
        {"/etc/passwd", "/etc/passwd is not a serial device"},
        {"/dev/null", "/dev/null: not a serial device"},
        {"ttyUSB0", "unknown serial port \"ttyUSB0\""},
    };
    EXPECT_EQ(proxy_->ConnectError(), "");
    for (const auto& c : cases) {
        // Without this, waitFor() would find the event of the previous port at once.
        events_.clear();
        // Read on the event, as a client does.
        QString reason;
        // The slot captures the loop's local reason by reference, so it must fire once only and
        // not live on into the next round. If no event came, reason would stay empty and the last
        // check would fail.
        QObject::connect(proxy_.get(), &BBComMasterProxy::OnChangeConnected, proxy_.get(),
                         [&] { reason = proxy_->ConnectError(); }, Qt::SingleShotConnection);
        proxy_->setComPort(c.port);
        proxy_->setConnected(true);
        EXPECT_FALSE(waitFor(0, "OnChangeConnected").value.toBool()) << c.port;
        EXPECT_FALSE(proxy_->Connected()) << c.port;
        EXPECT_EQ(reason.toStdString(), c.reason);
    }
    // Drops the last false event, which connect() would otherwise take for its own answer.
    events_.clear();
    ASSERT_TRUE(connect());
    EXPECT_EQ(proxy_->ConnectError(), "");
}
