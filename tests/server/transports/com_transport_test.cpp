#include "server/transports/com_transport.h"

#include "server/core/server_factory.h"
#include "server/modbus/modbus_codec.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/support/socat_pty_pair.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using namespace brenmo;
using namespace brenmo::srv;
using Bytes = std::vector<uint8_t>;
using Kind = SerialLineRecorder::Kind;
namespace fake = brenmo::srv::testing;

namespace {

Variant RS232Props(const std::string& port, int speedCode, bool flow, int answerTimeout, int gap)
{
    return Variant::array({Variant::i4(tkRS232), Variant::str(port), Variant::i4(speedCode),
                           Variant::boolean(flow), Variant::i4(answerTimeout), Variant::i4(gap),
                           Variant::i4(0)});
}

Variant RS485Props(const std::string& port, int speedCode, int answerTimeout, int gap)
{
    return Variant::array({Variant::i4(tkRS485), Variant::str(port), Variant::i4(speedCode),
                           Variant::i4(answerTimeout), Variant::i4(gap), Variant::i4(0)});
}

// Opens the protected parts a test needs to look at.
template <class Base>
class Probe : public Base {
public:
    using Base::StampTask;
    Bytes Answer() const { return Bytes(this->FAnswer.begin(), this->FAnswer.begin() + this->FAnswerLen); }
};

std::unique_ptr<TComTransportTask> MakeTask(const Bytes& request, bool answerExpected,
                                            int answerTimeout, int byteTimeout)
{
    auto task = std::make_unique<TComTransportTask>();
    std::copy(request.begin(), request.end(), task->Data.begin());
    task->Len = static_cast<int32_t>(request.size());
    task->Options = 0x03; // eight data bits, no parity, one stop bit
    task->AnswerExpected = answerExpected;
    task->AnswerTimeout = answerTimeout;
    task->ByteTimeout = byteTimeout;
    return task;
}

Bytes ReadExactly(SerialPort& port, std::size_t count)
{
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    uint8_t buf[700];
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        const auto n = port.read(std::span(buf, std::min(sizeof buf, count - out.size())), 100ms);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = CalcCRC16(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

const Bytes kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};

// A transport on one end of a socat pair and a peer on the other.
template <class Transport>
class LineTest : public ::testing::Test {
protected:
    void OpenLine(const Variant& props)
    {
        transport.SetLineRecorder(&recorder);
        transport.SetProps(props);
        ASSERT_TRUE(transport.Connect(nullptr));
        peer.open(pair.second());
    }
    // Runs one exchange on another thread, as the worker would.
    std::future<bool> StartExchange(TComTransportTask& task)
    {
        return std::async(std::launch::async, [this, &task] { return transport.Exchange(task); });
    }
    std::future<bool> StartExchange(const std::unique_ptr<TComTransportTask>& task)
    {
        return StartExchange(*task);
    }

    brenmo::testing::SocatPtyPair pair;
    SerialLineRecorder recorder;
    Probe<Transport> transport;
    SerialPort peer;
};

using RS232Line = LineTest<TRS232Transport>;
using RS485Line = LineTest<TRS485Transport>;

} // namespace

TEST_F(RS232Line, AnswerEndsAtTheGapAndStaleBytesNeverJoinTheNextOne)
{
    OpenLine(RS232Props(pair.first(), 3, false, 1000, 5));
    auto task = MakeTask(kRequest, true, 2000, 25);
    auto done = StartExchange(task);
    EXPECT_EQ(ReadExactly(peer, kRequest.size()), kRequest);
    peer.write(Bytes{0x01, 0x03, 0x04}, 1s);
    ASSERT_EQ(done.wait_for(brenmo::testing::kEventWait), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(transport.Answer(), (Bytes{0x01, 0x03, 0x04}));

    // Late bytes after the gap wait in the line until the next send discards them.
    const auto received = recorder.byteCount(Kind::Receive);
    peer.write(Bytes{0xAA, 0xBB}, 1s);
    ASSERT_TRUE(recorder.waitForBytes(Kind::Receive, received + 2, brenmo::testing::kEventWait));
    auto next = MakeTask(kRequest, true, 2000, 25);
    auto second = StartExchange(next);
    EXPECT_EQ(ReadExactly(peer, kRequest.size()), kRequest);
    peer.write(Bytes{0x01, 0x83, 0x02}, 1s);
    ASSERT_EQ(second.wait_for(brenmo::testing::kEventWait), std::future_status::ready);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(transport.Answer(), (Bytes{0x01, 0x83, 0x02}));
}

TEST_F(RS232Line, PiecesWithinTheByteTimeoutMakeOneAnswer)
{
    OpenLine(RS232Props(pair.first(), 3, false, 1000, 5));
    auto task = MakeTask(kRequest, true, 2000, 1000);
    auto done = StartExchange(task);
    EXPECT_EQ(ReadExactly(peer, kRequest.size()), kRequest);
    peer.write(Bytes{0x01, 0x03}, 1s);
    ASSERT_TRUE(recorder.waitForBytes(Kind::Receive, 2, brenmo::testing::kEventWait));
    peer.write(Bytes{0x04, 0x00}, 1s);
    ASSERT_EQ(done.wait_for(brenmo::testing::kEventWait), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(transport.Answer(), (Bytes{0x01, 0x03, 0x04, 0x00}));
}

TEST_F(RS232Line, NoAnswerFailsAfterTheAnswerTimeout)
{
    OpenLine(RS232Props(pair.first(), 4, false, 1000, 3));
    auto task = MakeTask(kRequest, true, 100, 15);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Exchange(*task));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(transport.Answer().empty());
}

TEST_F(RS232Line, AnswerIsCutAt600Bytes)
{
    OpenLine(RS232Props(pair.first(), 7, false, 1000, 1));
    auto task = MakeTask(kRequest, true, 2000, 200);
    auto done = StartExchange(task);
    EXPECT_EQ(ReadExactly(peer, kRequest.size()), kRequest);
    Bytes longAnswer(700);
    for (std::size_t i = 0; i < longAnswer.size(); ++i)
        longAnswer[i] = static_cast<uint8_t>(i);
    peer.write(longAnswer, 1s);
    ASSERT_EQ(done.wait_for(brenmo::testing::kEventWait), std::future_status::ready);
    EXPECT_TRUE(done.get());
    EXPECT_EQ(transport.Answer(), Bytes(longAnswer.begin(), longAnswer.begin() + 600));
}

TEST_F(RS232Line, RequestWithoutAnswerIsFollowedByTheFrameSilence)
{
    OpenLine(RS232Props(pair.first(), 0, false, 1000, 33)); // 1200 Bd: 33 ms
    auto broadcast = MakeTask(Bytes{0x00, 0x06, 0x00, 0x01, 0x00, 0x05}, false, 1000, 165);
    EXPECT_TRUE(transport.Exchange(*broadcast));
    auto next = MakeTask(kRequest, false, 1000, 165);
    EXPECT_TRUE(transport.Exchange(*next));

    const auto entries = recorder.entries();
    std::vector<SerialLineRecorder::Entry> lineEnds, writes;
    for (const auto& e : entries) {
        if (e.kind == Kind::Drain)
            lineEnds.push_back(e);
        if (e.kind == Kind::Write)
            writes.push_back(e);
    }
    ASSERT_EQ(lineEnds.size(), 2u);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_GE(writes[1].at - lineEnds[0].at, 33ms);
}

TEST_F(RS232Line, SetPropsStampsTimingIntoTasks)
{
    OpenLine(RS232Props(pair.first(), 3, false, 700, 1)); // 9600 Bd, gap asked 1 ms
    EXPECT_EQ(transport.InterByteGap(), 5);
    TComTransportTask task;
    {
        std::lock_guard lock(transport.Mutex());
        transport.StampTask(task);
    }
    EXPECT_EQ(task.AnswerTimeout, 700);
    EXPECT_EQ(task.ByteTimeout, 5 * transport.ByteTimeoutMultiplier());
    if (transport.ByteTimeoutMultiplier() == 5) {
        EXPECT_EQ(task.ByteTimeout, 25);
    }
}

TEST_F(RS232Line, ChangedPropsKeepTheOpenLinesIdentity)
{
    const auto props = RS232Props(pair.first(), 4, false, 1000, 3);
    OpenLine(props);
    EXPECT_TRUE(transport.IsSameProps(props));
    EXPECT_TRUE(transport.IsSameProps(RS232Props(pair.first(), 4, false, 50, 40))); // timing only
    EXPECT_FALSE(transport.IsSameProps(RS232Props(pair.first(), 3, false, 1000, 3)));
    EXPECT_FALSE(transport.IsSameProps(RS232Props(pair.first(), 4, true, 1000, 3)));
    EXPECT_FALSE(transport.IsSameProps(RS485Props(pair.first(), 4, 1000, 3)));

    // Another client moves the settings; the port still talks on the old line until reconnected.
    const auto moved = RS232Props("/dev/ttyS7", 2, true, 1000, 3);
    transport.SetProps(moved);
    EXPECT_EQ(transport.PortName(), "/dev/ttyS7");
    EXPECT_TRUE(transport.IsSameProps(props));
    EXPECT_FALSE(transport.IsSameProps(moved));
    transport.Disconnect();
    EXPECT_TRUE(transport.IsSameProps(moved));
}

TEST_F(RS485Line, DriverIsHeldUntilTheFrameEndedAndReleasedOnEveryPath)
{
    OpenLine(RS485Props(pair.first(), 3, 1000, 1)); // 9600 Bd: 5 ms
    auto task = MakeTask(kRequest, false, 1000, 25);
    EXPECT_TRUE(transport.Exchange(*task));

    auto entries = recorder.entries();
    std::vector<Kind> order;
    for (const auto& e : entries)
        if (e.kind != Kind::FlushInput && e.kind != Kind::FlushOutput)
            order.push_back(e.kind);
    ASSERT_EQ(order, (std::vector<Kind>{Kind::RtsUp, Kind::Write, Kind::Drain, Kind::RtsDown}));
    const auto& drain = entries[entries.size() - 2];
    const auto& rtsDown = entries.back();
    ASSERT_EQ(drain.kind, Kind::Drain);
    EXPECT_GE(rtsDown.at - drain.at, 5ms);
    EXPECT_FALSE(rtsDown.lineApplied) << "a pty has no RTS line";
    EXPECT_EQ(ReadExactly(peer, kRequest.size()), kRequest);

    // A request the line cannot take fails, and RTS still comes down.
    recorder.clear();
    auto tooLong = MakeTask(kRequest, true, 1000, 25);
    tooLong->Len = kTaskDataSize + 1;
    EXPECT_FALSE(transport.Exchange(*tooLong));
    entries = recorder.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().kind, Kind::RtsUp);
    EXPECT_EQ(entries.back().kind, Kind::RtsDown);
}

TEST_F(RS485Line, FlowControlIsNeverUsed)
{
    OpenLine(RS485Props(pair.first(), 4, 1000, 3));
    EXPECT_FALSE(transport.HardwareFlow());
    EXPECT_EQ(transport.AnswerTimeout(), 1000);
    EXPECT_EQ(transport.InterByteGap(), 3);
}

TEST(ComTransportConnect, RefusesWhatIsNoSerialLine)
{
    for (const char* port : {"/dev/null", "/nonexistent/tty", "LPT1", "COM0", ""}) {
        TRS232Transport transport;
        transport.SetProps(RS232Props(port, 4, false, 1000, 3));
        EXPECT_FALSE(transport.Connect(nullptr)) << port;
    }
    brenmo::testing::SocatPtyPair pair;
    TRS232Transport badSpeed;
    badSpeed.SetProps(RS232Props(pair.first(), 9, false, 1000, 3));
    EXPECT_FALSE(badSpeed.Connect(nullptr));
}

TEST(ComTransportFactory, TwoClientsOfOnePortShareOneTransport)
{
    TServerFactory factory;
    RegisterComTransports(factory);
    brenmo::testing::SocatPtyPair pair;
    const int32_t first = factory.CreateTransport(RS485Props(pair.first(), 4, 1000, 3));
    ASSERT_NE(first, kNoID);
    const int32_t second = factory.CreateTransport(RS485Props(pair.first(), 4, 300, 10));
    EXPECT_EQ(second, first);
    EXPECT_EQ(factory.GetTransport(first)->UsageCount(), 2);
    const int32_t refused = factory.CreateTransport(RS485Props("/dev/null", 4, 1000, 3));
    EXPECT_EQ(refused, kNoID);
    factory.ReleaseTransport(first);
    factory.ReleaseTransport(first);
    ASSERT_TRUE(factory.WaitIdle(brenmo::testing::kEventWait));
    EXPECT_EQ(factory.GetTransport(first), nullptr);
}

// An independent Modbus RTU slave on the other end answers a raw read of holding registers sent
// by a master through a shared transport, and keeps silent for another address.
TEST(ComTransportFactory, LibmodbusSlaveAnswersAReadOfHoldingRegisters)
{
    fake::TAnswerCollector answers; // outlives the factory, which stops the master
    TServerFactory factory;
    RegisterComTransports(factory);
    factory.RegisterMasterClass(mkModbus, [] { return std::make_shared<fake::TFakeMaster>(); });
    brenmo::testing::SocatPtyPair pair;

    modbus_t* ctx = modbus_new_rtu(pair.second().c_str(), 19200, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    modbus_set_slave(ctx, 17);
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_indication_timeout(ctx, 0, 50'000);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 16, 0);
    map->tab_registers[2] = 0x1234;
    map->tab_registers[3] = 0xBEEF;
    std::atomic<bool> stop{false};
    std::thread slave([&] {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop) {
            const int n = modbus_receive(ctx, query);
            if (n > 0)
                modbus_reply(ctx, query, n, map);
        }
    });

    // The slave is a thread of this busy process: on a loaded machine its answer can take longer
    // than a real device's, and a short answer wait would take it for silence.
    const int32_t transportID =
        factory.CreateTransport(RS232Props(pair.first(), 4, false, brenmo::testing::kSimAnswerMs, 3));
    ASSERT_NE(transportID, kNoID);
    const int32_t masterID =
        factory.CreateMaster(Variant::array({Variant::i4(mkModbus)}), answers.Callback(), nullptr);
    factory.GetMaster(masterID)->SetTransportID(transportID);
    factory.GetMaster(masterID)->AddTask(
        fake::FakeTaskArray(1, WithCrc({17, 0x03, 0x00, 0x02, 0x00, 0x02})));
    factory.GetMaster(masterID)->AddTask(
        fake::FakeTaskArray(2, WithCrc({18, 0x03, 0x00, 0x02, 0x00, 0x02})));
    const bool answered = answers.WaitCount(2);

    stop = true;
    slave.join();
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);

    ASSERT_TRUE(answered);
    const auto got = answers.Answers();
    EXPECT_EQ(fake::AnswerQID(got[0]), 1);
    EXPECT_EQ(fake::AnswerResult(got[0]), 0);
    EXPECT_EQ(fake::AnswerBytes(got[0]), WithCrc({17, 0x03, 0x04, 0x12, 0x34, 0xBE, 0xEF}));
    EXPECT_EQ(fake::AnswerQID(got[1]), 2);
    EXPECT_EQ(fake::AnswerResult(got[1]), 1);
    EXPECT_TRUE(fake::AnswerBytes(got[1]).empty());
}
