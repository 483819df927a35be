// The modem and TFTP transports against the bench simulator: a Modbus RTU request dialled
// through the simulated Hayes modem, and one sent as a TFTP file name to a simulated device
// (directly and through danted).

#include "server/core/server_factory.h"
#include "server/transports/modem_transport.h"
#include "server/transports/trivial_ftp_transport.h"
#include "sim/modbus_checksum.h"
#include "sim/testing/sim_process.h"
#include "tests/peers/dante_peer.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/server/transports/state_recorder.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using brenmo::sim::testing::SimProcess;

namespace {

// Read holding registers 0 and 1 of a device, as an RTU frame.
Bytes readTwoRegisters(std::uint8_t address)
{
    const Bytes body{address, 0x03, 0x00, 0x00, 0x00, 0x02};
    return sim::rtuFrame(body);
}

Bytes twoRegistersAnswer(std::uint8_t address)
{
    const Bytes body{address, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78};
    return sim::rtuFrame(body);
}

class SimLines : public ::testing::Test {
protected:
    SimLines()
    {
        factory = std::make_unique<TServerFactory>();
        factory->RegisterTransportClass(tkModem, [] {
            auto t = std::make_shared<TModemTransport>();
            t->SetEscapeGuardTime(100); // the simulated modem's guard=100
            return t;
        });
        factory->RegisterTransportClass(tkTrivialFTP, [] { return std::make_shared<TTrivialFTPTransport>(); });
        factory->RegisterMasterClass(mkModbus, [] { return std::make_shared<TFakeMaster>(); });
        factory->RegisterAnyTransport(&link);
    }
    ~SimLines() override
    {
        factory->UnregisterAnyTransport(&link);
        factory.reset();
    }

    std::vector<Variant> Exchange(int32_t transportID, const std::vector<Bytes>& requests)
    {
        const std::size_t before = answers.Answers().size();
        const int32_t id = factory->CreateMaster(Variant::array({Variant::i4(mkModbus)}), answers.Callback(), nullptr);
        auto master = factory->GetMaster(id);
        master->SetTransportID(transportID);
        for (std::size_t i = 0; i < requests.size(); ++i)
            master->AddTask(FakeTaskArray(static_cast<int32_t>(i + 1), requests[i]));
        EXPECT_TRUE(answers.WaitCount(before + requests.size(), brenmo::testing::kEventWait));
        return answers.Answers();
    }

    TStateRecorder link;
    TAnswerCollector answers;
    std::unique_ptr<TServerFactory> factory;
};

Variant modemProps(const std::string& port, const std::string& number)
{
    return Variant::array({Variant::i4(tkModem), Variant::str(port), Variant::i4(3), Variant::boolean(false),
                           Variant::i4(1000), Variant::i4(20), Variant::i4(0), Variant::str(""),
                           Variant::boolean(false), Variant::str(number), Variant::i4(5), Variant::i4(1),
                           Variant::i4(0)});
}

const char* kModemBench = R"(
line m1 hayes 9600
device 250 hayes-modem guard=100
  answer 5550000 busy
device 1 name=Dev
  holding 0..9 = 0
)";

} // namespace

TEST_F(SimLines, ModbusRequestThroughTheSimulatedModem)
{
    SimProcess sim(kModemBench);
    ASSERT_EQ(sim.command("set m1:1 holding 0 = 4660 22136"), "ok");
    factory->RequestTransport(&link, modemProps(sim.path("m1"), "5551234"));
    ASSERT_TRUE(link.WaitDone());
    const int32_t id = link.TransportID();
    ASSERT_NE(id, kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 6, 7, 15, 1}));
    EXPECT_EQ(sim.command("modem m1:250"), "ok online dials=1 hangups=0");

    const auto got = Exchange(id, {readTwoRegisters(1)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(AnswerBytes(got[0]), twoRegistersAnswer(1));

    // Releasing the line hangs up: escape, then ATH0.
    factory->ReleaseTransport(id);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(sim.command("modem m1:250"), "ok idle dials=1 hangups=1");
}

TEST_F(SimLines, CarrierLossOfTheSimulatedModemIsReportedOnce)
{
    SimProcess sim(kModemBench);
    factory->RequestTransport(&link, modemProps(sim.path("m1"), "5551234"));
    ASSERT_TRUE(link.WaitDone());
    ASSERT_NE(link.TransportID(), kNoID);

    ASSERT_EQ(sim.command("carrier m1:250 lost"), "ok");
    ASSERT_TRUE(link.WaitState(tsNoCarrier));
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    const auto states = link.States();
    EXPECT_EQ(std::count(states.begin(), states.end(), tsNoCarrier), 1);
}

TEST_F(SimLines, BusyNumberOfTheSimulatedModem)
{
    SimProcess sim(kModemBench);
    factory->RequestTransport(&link, modemProps(sim.path("m1"), "5550000"));
    ASSERT_TRUE(link.WaitDone());
    EXPECT_EQ(link.TransportID(), kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 6, 10, 15, 0}));
}

namespace {

class SimTftp : public SimLines, public ::testing::WithParamInterface<bool> {};

std::uint16_t tftpPort(SimProcess& sim)
{
    const std::string reply = sim.command("tftp t1:5");
    const auto at = reply.find("port=");
    return static_cast<std::uint16_t>(std::stoi(reply.substr(at + 5)));
}

} // namespace

TEST_P(SimTftp, RequestAsFileNameToTheSimulatedDevice)
{
    SimProcess sim(R"(
line t1 rtu 9600
device 5 tftp-modbus
  holding 0 = 4660 22136
)");
    std::unique_ptr<test::DantePeer> dante;
    if (GetParam())
        dante = std::make_unique<test::DantePeer>();
    const Variant props = Variant::array(
        {Variant::i4(tkTrivialFTP), Variant::str("127.0.0.1"), Variant::i4(tftpPort(sim)), Variant::i4(2000),
         Variant::boolean(dante != nullptr), Variant::str("127.0.0.1"), Variant::i4(dante ? dante->port() : 0),
         Variant::str(""), Variant::str("")});
    const int32_t id = factory->CreateTransport(props);
    ASSERT_NE(id, kNoID);

    const Bytes answer = twoRegistersAnswer(5);
    auto padded = [&](std::size_t n) {
        Bytes b = answer;
        b.resize(n, 0);
        return b;
    };
    ASSERT_EQ(sim.command("tftp t1:5 duplicate"), "ok");
    auto got = Exchange(id, {readTwoRegisters(5)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(AnswerBytes(got[0]), answer);

    ASSERT_EQ(sim.command("tftp t1:5 pad 512"), "ok");
    got = Exchange(id, {readTwoRegisters(5)});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(AnswerBytes(got[1]), padded(512));

    ASSERT_EQ(sim.command("tftp t1:5 pad 700"), "ok");
    got = Exchange(id, {readTwoRegisters(5)});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(AnswerBytes(got[2]), padded(600)); // cut to the frame limit
    EXPECT_EQ(sim.command("tftp t1:5"), fmt::format("ok port={} reads=3", tftpPort(sim)));
}

INSTANTIATE_TEST_SUITE_P(Paths, SimTftp, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Proxy" : "Direct"); });
