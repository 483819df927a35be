// The modem transport against a scripted Hayes modem on the far end of a socat pty pair:
// initialisation, dial attempts and their states, the connection, carrier loss, hang-up, abort.

#include "server/core/server_factory.h"
#include "server/transports/modem_transport.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/server/transports/state_recorder.h"
#include "tests/server/core/support/log_capture.h"
#include "tests/support/socat_pty_pair.h"
#include "tests/support/test_waits.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::testing;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kGuard = 50; // the scripted modem takes "+++" at once; a short guard keeps tests quick

// A Hayes modem played by the test: commands end with CR ("+++" stands alone); each gets the
// reply the script gives. After "CONNECT" the bytes are data, answered by the data handler,
// until "+++".
class ScriptedModem {
public:
    using Script = std::function<std::string(const std::string& command)>;
    using DataHandler = std::function<Bytes(const Bytes& data)>;

    ScriptedModem(const std::string& path, Script script, DataHandler data = {})
        : script_(std::move(script)), data_(std::move(data))
    {
        port_.open(path);
        port_.startReceiving([this](std::span<const std::uint8_t> chunk) { received(chunk); });
    }
    ~ScriptedModem() { port_.close(); }

    std::vector<std::string> Commands()
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    int Count(const std::string& command)
    {
        const auto all = Commands();
        return static_cast<int>(std::count(all.begin(), all.end(), command));
    }
    bool WaitFor(const std::string& command, int times = 1,
                 std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout,
                            [&] { return std::count(commands_.begin(), commands_.end(), command) >= times; });
    }
    void Say(const std::string& text)
    {
        port_.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 2s);
    }

private:
    void received(std::span<const std::uint8_t> chunk)
    {
        for (std::uint8_t b : chunk) {
            if (online_) {
                if (b == '+') {
                    if (++pluses_ == 3) {
                        online_ = false;
                        pluses_ = 0;
                        command("+++");
                    }
                    continue;
                }
                pluses_ = 0;
                // Data: the handler answers each chunk as a whole.
                pending_.push_back(b);
                continue;
            }
            if (b == '\n')
                continue;
            line_ += static_cast<char>(b);
            if (line_ == "+++") {
                line_.clear();
                command("+++");
            } else if (b == '\r') {
                line_.pop_back();
                command(line_);
                line_.clear();
            }
        }
        if (online_ && !pending_.empty() && data_) {
            const Bytes answer = data_(pending_);
            pending_.clear();
            port_.write(answer, 2s);
        }
    }

    void command(const std::string& text)
    {
        const std::string reply = script_(text);
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(text);
        }
        cv_.notify_all();
        if (!reply.empty())
            Say("\r\n" + reply + "\r\n");
        if (reply.rfind("CONNECT", 0) == 0)
            online_ = true;
    }

    SerialPort port_;
    Script script_;
    DataHandler data_;
    std::string line_;
    Bytes pending_;
    bool online_ = false;
    int pluses_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> commands_;
};

struct Dialing {
    std::string number = "5551234";
    std::string init;
    int attempts = 1;
    int pauseSeconds = 0;
    int dialSeconds = 5;
};

Variant modemProps(const std::string& port, const Dialing& d)
{
    return Variant::array({Variant::i4(tkModem), Variant::str(port), Variant::i4(3), Variant::boolean(false),
                           Variant::i4(1000), Variant::i4(20), Variant::i4(0), Variant::str(d.init),
                           Variant::boolean(false), Variant::str(d.number), Variant::i4(d.dialSeconds),
                           Variant::i4(d.attempts), Variant::i4(d.pauseSeconds), Variant::i4(0),
                           Variant::i4(0), Variant::i4(0)});
}

std::string okTo(const std::string&)
{
    return "OK";
}

class ModemTransportTest : public ::testing::Test {
protected:
    ModemTransportTest()
    {
        factory = std::make_unique<TServerFactory>();
        factory->RegisterTransportClass(tkModem, [] {
            auto t = std::make_shared<TModemTransport>();
            t->SetEscapeGuardTime(kGuard);
            return t;
        });
        factory->RegisterMasterClass(mkModbus, [] { return std::make_shared<TFakeMaster>(); });
        factory->RegisterAnyTransport(&link);
    }
    ~ModemTransportTest() override
    {
        if (factory)
            factory->UnregisterAnyTransport(&link);
        factory.reset();
    }

    // Connects through the factory's queue, as a generic transport object does.
    int32_t Connect(const Dialing& d)
    {
        factory->RequestTransport(&link, modemProps(pair.first(), d));
        EXPECT_TRUE(link.WaitDone());
        return link.TransportID();
    }

    TLogCapture log;
    brenmo::testing::SocatPtyPair pair;
    TStateRecorder link;
    TAnswerCollector answers; // outlives the factory's masters that call it
    std::unique_ptr<TServerFactory> factory;
};

} // namespace

TEST_F(ModemTransportTest, TwoBusyAttempts)
{
    ScriptedModem modem(pair.second(), [](const std::string& c) { return c.rfind("ATD", 0) == 0 ? "BUSY" : "OK"; });
    Dialing d;
    d.attempts = 2;

    EXPECT_EQ(Connect(d), kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 6, 10, 6, 10, 15, 0}));
    EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"AT E0 V1", "AT&K0", "AT&D2", "ATDT5551234", "+++", "ATH0",
                                                          "ATDT5551234", "+++", "ATH0"}));
    factory->UnregisterAnyTransport(&link);
    factory.reset();
    log.Lines();
    EXPECT_EQ(log.Count(fmt::format("Ошибка в транспорте {}: Ошибка при наборе номера: BUSY", link.MadeID())), 2);
}

TEST_F(ModemTransportTest, ConnectedLineCarriesTasksAndReportsCarrierLossOnce)
{
    ScriptedModem modem(
        pair.second(), [](const std::string& c) { return c.rfind("ATD", 0) == 0 ? "CONNECT 9600" : "OK"; },
        [](const Bytes& request) {
            Bytes answer = request;
            std::reverse(answer.begin(), answer.end());
            return answer;
        });
    Dialing d;
    d.init = "ATZ";
    const int32_t id = Connect(d);
    ASSERT_NE(id, kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 6, 7, 15, 1}));
    EXPECT_EQ(modem.Commands().front(), "ATZ");

    const int32_t masterID = factory->CreateMaster(Variant::array({Variant::i4(mkModbus)}), answers.Callback(), nullptr);
    factory->GetMaster(masterID)->SetTransportID(id);
    factory->GetMaster(masterID)->AddTask(FakeTaskArray(1, {0x01, 0x03, 0x00, 0x10}));
    ASSERT_TRUE(answers.WaitCount(1));
    EXPECT_EQ(AnswerBytes(answers.Answers()[0]), (Bytes{0x10, 0x00, 0x03, 0x01}));

    modem.Say("\r\nNO CARRIER\r\n");
    ASSERT_TRUE(link.WaitState(tsNoCarrier));
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    const auto states = link.States();
    EXPECT_EQ(std::count(states.begin(), states.end(), tsNoCarrier), 1);

    // Releasing the line hangs the modem up.
    factory->ReleaseTransport(id);
    ASSERT_TRUE(factory->WaitIdle(brenmo::testing::kEventWait));
    EXPECT_TRUE(modem.WaitFor("ATH0"));
    EXPECT_EQ(modem.Commands().back(), "ATH0");
    EXPECT_EQ(modem.Count("+++"), 1);
}

TEST_F(ModemTransportTest, AbortDuringDialEndsTheConnect)
{
    ScriptedModem modem(pair.second(), [](const std::string& c) { return c.rfind("ATD", 0) == 0 ? "" : "OK"; });
    Dialing d;
    d.attempts = 3;
    d.dialSeconds = 30;

    factory->RequestTransport(&link, modemProps(pair.first(), d));
    ASSERT_TRUE(modem.WaitFor("ATDT5551234"));
    factory->AbortConnect();
    ASSERT_TRUE(link.WaitDone(brenmo::testing::kEventWait));
    EXPECT_EQ(link.TransportID(), kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 6, 15, 0}));
    EXPECT_EQ(modem.Count("ATDT5551234"), 1);
    EXPECT_EQ(modem.Commands().back(), "ATH0");
}

TEST_F(ModemTransportTest, RefusedInitCommandReportsItsAnswer)
{
    ScriptedModem modem(pair.second(), [](const std::string& c) { return c == "AT&F9" ? "ERROR" : "OK"; });
    Dialing d;
    d.init = "AT&F9";
    EXPECT_EQ(Connect(d), kNoID);
    EXPECT_EQ(link.States(), (std::vector<int32_t>{16, 5, 4, 15, 0}));
    EXPECT_EQ(modem.Commands(), std::vector<std::string>{"AT&F9"});
}

TEST_F(ModemTransportTest, NumberWithCommandsIsRefusedBeforeTheModemHearsAnything)
{
    ScriptedModem modem(pair.second(), okTo);
    for (const char* number : {"555;H0", "555\rATZ"}) {
        Dialing d;
        d.number = number;
        TStateRecorder other;
        factory->RegisterAnyTransport(&other);
        factory->RequestTransport(&other, modemProps(pair.first(), d));
        ASSERT_TRUE(other.WaitDone());
        EXPECT_EQ(other.States(), std::vector<int32_t>{0});
        factory->UnregisterAnyTransport(&other);
    }
    EXPECT_TRUE(modem.Commands().empty());
}
