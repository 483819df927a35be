// AnyTransport and AnyMaster on the bus, over the real server factory with a fake line and the
// real Modbus master.

#include "server/objects/any_master.h"
#include "server/objects/any_transport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/dbus/any_master_proxy.h"
#include "common/dbus/any_transport_proxy.h"
#include "object_server_harness.h"
#include "server/modbus/modbus_codec.h"
#include "server/modbus/modbus_master.h"
#include "tests/server/core/support/fake_transport.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace brenmo::srv;
using brenmo::srv::testing::TFakeTransport;
using Bytes = std::vector<uint8_t>;

namespace {

Variant arr(std::vector<Variant> items) { return Variant::array(std::move(items)); }

Bytes withCrc(Bytes body)
{
    const uint16_t crc = CalcCRC16(body.data(), static_cast<int>(body.size()));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    return body;
}

// Master props: Modbus, address 1, RTU, no parity, 0 retries, adjust to word, optimal functions.
const Variant kMasterProps = arr({Variant::i4(0), Variant::i4(1), Variant::i4(0), Variant::i4(0), Variant::i4(0),
                                  Variant::boolean(true), Variant::boolean(true)});
// Read holding registers 0 and 1 as unsigned words.
Variant readTwo(int qid)
{
    return arr({Variant::i4(2), Variant::i4(qid), Variant::i4(0), Variant::i4(0), Variant::i4(18), Variant::i4(2)});
}
const Bytes kTwoRegisters = withCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78});

struct StateEvent {
    int oldState, newState, id;
    bool operator==(const StateEvent&) const = default;
};

class AnyObjects : public ::testing::Test {
protected:
    AnyObjects()
    {
        factory_.RegisterTransportClass(tkRS232, [this] {
            std::lock_guard lock(madeMutex_);
            auto t = std::make_shared<TFakeTransport>(tkRS232, behaviour_);
            made_.push_back(t);
            return t;
        });
        RegisterModbusMaster(factory_);
        harness_ = std::make_unique<test::ObjectServerHarness>(TServerEngines{nullptr, &factory_});
    }
    ~AnyObjects() override
    {
        transport_.reset();
        master_.reset();
        harness_.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(harness_->ok);
        transport_ = std::make_unique<AnyTransportProxy>();
        transport_->Advise();
        QObject::connect(transport_.get(), &AnyTransportProxy::OnStateChanged,
                         [this](int o, int n, int id) { states_.push_back({o, n, id}); });
        master_ = std::make_unique<AnyMasterProxy>();
        master_->Advise();
        QObject::connect(master_.get(), &AnyMasterProxy::OnExchange, [this](const Variant& v) { exchanges_.push_back(v); });
        QObject::connect(master_.get(), &AnyMasterProxy::callFailed,
                         [this](const QString& member, const QString&, const QString& text) {
                             failures_.push_back(member.toStdString() + ": " + text.toStdString());
                         });
    }

    int Connect()
    {
        transport_->SetProps(arr({Variant::i4(tkRS232), Variant::str("L1")}));
        transport_->setConnected(true);
        EXPECT_TRUE(test::processUntil([&] { return !states_.empty(); }));
        return transport_->GetID(0);
    }

    // The factory's thread makes the lines: their behaviour is changed under the same lock.
    void SetBehaviour(const std::function<void(TFakeTransport::Behaviour&)>& change)
    {
        std::lock_guard lock(madeMutex_);
        change(behaviour_);
    }

    std::shared_ptr<TFakeTransport> Fake()
    {
        std::lock_guard lock(madeMutex_);
        return made_.empty() ? nullptr : made_.back();
    }

    TFakeTransport::Behaviour behaviour_;
    std::mutex madeMutex_;
    std::vector<std::shared_ptr<TFakeTransport>> made_;
    // After what its thread makes the lines from: it ends that thread before they go.
    TServerFactory factory_;
    std::unique_ptr<test::ObjectServerHarness> harness_;
    std::unique_ptr<AnyTransportProxy> transport_;
    std::unique_ptr<AnyMasterProxy> master_;
    std::vector<StateEvent> states_;
    std::vector<Variant> exchanges_;
    std::vector<std::string> failures_;
};

} // namespace

TEST_F(AnyObjects, TransportConnectsAndDisconnectsWithItsEvents)
{
    const int id = Connect();
    ASSERT_NE(id, -1);
    EXPECT_EQ(states_, (std::vector<StateEvent>{{3, 1, id}}));
    EXPECT_TRUE(transport_->Connected());

    transport_->setConnected(false);
    ASSERT_TRUE(test::processUntil([&] { return states_.size() == 2; }));
    EXPECT_EQ(states_.back(), (StateEvent{2, 0, -1}));
    EXPECT_FALSE(transport_->Connected());
    EXPECT_EQ(transport_->GetID(0), -1);
}

TEST_F(AnyObjects, LineThatDoesNotOpenEndsDisconnected)
{
    SetBehaviour([](TFakeTransport::Behaviour& b) { b.connectResult = false; });
    EXPECT_EQ(Connect(), -1);
    EXPECT_EQ(states_, (std::vector<StateEvent>{{3, 0, -1}}));
    EXPECT_FALSE(transport_->Connected());
}

TEST_F(AnyObjects, InplaceTaskAnswersInTheReplyAndRaisesNoEvent)
{
    const int id = Connect();
    master_->SetProps(kMasterProps);
    master_->SetTransportID(id);
    Fake()->ScriptAnswer(kTwoRegisters);
    Fake()->ScriptAnswer(kTwoRegisters);

    const Variant answer = master_->AddInplaceTask(readTwo(7), brenmo::testing::kEventWaitMs);
    ASSERT_TRUE(answer.isArray());
    const auto& a = answer.asArray().items;
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0].asInteger(), 2);
    EXPECT_EQ(a[1].asInteger(), 7);
    EXPECT_EQ(a[3].asInteger(), 3);
    EXPECT_EQ(a[5].asInteger(), 0);

    // An ordinary request afterwards is the only exchange event.
    master_->AddTask(readTwo(8));
    ASSERT_TRUE(test::processUntil([&] { return !exchanges_.empty(); }));
    ASSERT_EQ(exchanges_.size(), 1u);
    EXPECT_EQ(exchanges_[0].asArray().items[1].asInteger(), 8);
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AnyObjects, TransportIdGivenBeforeTheMasterIsKept)
{
    const int id = Connect();
    master_->SetTransportID(id); // no master yet: fails, but the ID is kept
    master_->SetProps(kMasterProps);
    Fake()->ScriptAnswer(kTwoRegisters);
    master_->AddTask(readTwo(1));
    ASSERT_TRUE(test::processUntil([&] { return !exchanges_.empty(); }));
    EXPECT_EQ(exchanges_[0].asArray().items[5].asInteger(), 0);
    ASSERT_EQ(failures_.size(), 1u);
    EXPECT_EQ(failures_[0], "SetTransportID: mi in TAnyMaster.SetTransportID() is nil");
}

TEST_F(AnyObjects, ReleasedTransportGives18)
{
    const int id = Connect();
    master_->SetProps(kMasterProps);
    master_->SetTransportID(id);
    transport_->setConnected(false);
    ASSERT_TRUE(test::processUntil([&] { return states_.size() == 2; }));
    ASSERT_TRUE(factory_.WaitIdle(brenmo::testing::kEventWait));

    master_->AddTask(readTwo(3));
    ASSERT_TRUE(test::processUntil([&] { return !exchanges_.empty(); }));
    EXPECT_EQ(exchanges_[0].asArray().items[5].asInteger(), 18);
}

TEST_F(AnyObjects, MasterErrorsNameTheirMember)
{
    // Before any SetProps there is no master; with no transport the requests are dropped
    // silently, so the errors show once a transport ID is given.
    const int id = Connect();
    master_->SetTransportID(id);
    master_->FreeTask(1);
    master_->FreeAllTasks();
    master_->AddTask(readTwo(1));
    ASSERT_TRUE(test::processUntil([&] { return failures_.size() == 4; }));
    EXPECT_EQ(failures_, (std::vector<std::string>{"SetTransportID: mi in TAnyMaster.SetTransportID() is nil",
                                                   "FreeTask: mi in TAnyMaster.FreeTask() is nil",
                                                   "FreeAllTasks: mi in TAnyMaster.FreeAllTasks() is nil",
                                                   "AddTask: mi in TAnyMaster.AddTask() is nil"}));
}

TEST_F(AnyObjects, ClientUsesOnlyTransportsItConnected)
{
    const int id = Connect();
    QDBusConnection other = test::otherConnection(QStringLiteral("other-client"));
    {
        AnyMasterProxy stranger(other);
        std::vector<std::string> failed;
        QObject::connect(&stranger, &AnyMasterProxy::callFailed,
                         [&](const QString& member, const QString&, const QString& text) {
                             failed.push_back(member.toStdString() + ": " + text.toStdString());
                         });
        stranger.SetProps(kMasterProps);
        stranger.SetTransportID(id);
        ASSERT_TRUE(test::processUntil([&] { return !failed.empty(); }));
        EXPECT_EQ(failed[0], fmt::format("SetTransportID: TAnyMaster.SetTransportID(): transport {} is not "
                                         "connected by this client", id));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("other-client"));

    // The owner itself may.
    master_->SetProps(kMasterProps);
    master_->SetTransportID(id);
    Fake()->ScriptAnswer(kTwoRegisters);
    master_->AddTask(readTwo(4));
    ASSERT_TRUE(test::processUntil([&] { return !exchanges_.empty(); }));
    EXPECT_EQ(exchanges_[0].asArray().items[5].asInteger(), 0);
    EXPECT_TRUE(failures_.empty());
}

TEST_F(AnyObjects, TransportOfAConnectPendingAtReleaseIsGivenBack)
{
    SetBehaviour([](TFakeTransport::Behaviour& b) { b.connectWaitMs = 300; });
    transport_->SetProps(arr({Variant::i4(tkRS232), Variant::str("L1")}));
    transport_->setConnected(true);
    ASSERT_TRUE(test::processUntil([&] { return Fake() != nullptr; }));
    const int32_t id = Fake()->GetID();
    transport_->Release(); // while the line is still connecting
    transport_.reset();
    ASSERT_TRUE(test::processUntil([&] { return harness_->objectCount() == 1; }));
    ASSERT_TRUE(factory_.WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(factory_.GetTransport(id), nullptr);
    EXPECT_TRUE(states_.empty());
}

TEST_F(AnyObjects, AbortEndsTheObjectsOwnPendingConnect)
{
    SetBehaviour([](TFakeTransport::Behaviour& b) { b.connectWaitMs = 10000; });
    transport_->AddTask(Variant::i4(2)); // nothing pending: nothing to abort
    transport_->SetProps(arr({Variant::i4(tkRS232), Variant::str("L1")}));
    transport_->setConnected(true);
    ASSERT_TRUE(test::processUntil([&] { return Fake() != nullptr; }));
    transport_->AddTask(Variant::i4(2));
    ASSERT_TRUE(test::processUntil([&] { return !states_.empty(); }));
    EXPECT_EQ(states_, (std::vector<StateEvent>{{3, 0, -1}}));
    EXPECT_EQ(transport_->GetID(0), -1);
}

TEST_F(AnyObjects, InplaceTaskWithoutTransportAnswersEmptyAtOnce)
{
    master_->SetProps(kMasterProps);
    EXPECT_TRUE(master_->AddInplaceTask(readTwo(1), 2000).isEmpty());
    EXPECT_TRUE(failures_.empty());
}
