/*
 * Exercises the serial port over a pair of linked pseudo-terminals, so no hardware is needed: what
 * is written to one port is read from the other, directly or by a receive thread. A recorder on
 * one side logs writes and line changes for the tests to compare. Separate tests cover paths that
 * are refused on opening and the mapping of COM names to device paths.
 */
#include "platform/serial_port.h"

#include "platform/event.h"
#include "tests/support/socat_pty_pair.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brenmo::SerialError;
using brenmo::SerialLineRecorder;
using brenmo::SerialParity;
using brenmo::SerialPort;
using brenmo::SerialSettings;
using brenmo::SerialStopBits;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Collects bytes over as many reads as it takes, since one read may return only part of a message.
// On timeout it returns what it has, so a comparison with the expected bytes fails and shows the
// shortfall.
Bytes readExactly(SerialPort& port, std::size_t count, std::chrono::milliseconds timeout = brenmo::testing::kEventWait)
{
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buf[256];
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Asking for no more than is still missing leaves later bytes in the port. The 100 ms
        // slices let the loop look at its deadline again when nothing arrives.
        auto n = port.read(std::span(buf, std::min(sizeof buf, count - out.size())), 100ms);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

// The process id and the test name keep parallel runs and different tests apart. It works only
// inside a running test, because current_test_info() is null elsewhere.
fs::path scratchDir()
{
    auto dir = fs::temp_directory_path() /
               ("serial_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    return dir;
}

class SerialPortPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before opening, and only on a, so what b does is absent from the log.
        a.setRecorder(&recorder);
        a.open(pair.first());
        b.open(pair.second());
    }

    // Members are destroyed in reverse order: the ports go first, then the recorder that a points
    // to, and the pty pair last.
    brenmo::testing::SocatPtyPair pair;
    SerialLineRecorder recorder;
    SerialPort a;
    SerialPort b;
};

} // namespace

TEST(SerialPortOpen, RefusesWhatIsNotATtyAndKeepsNothingOpen)
{
    const fs::path dir = scratchDir();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is tried.
    std::ofstream(dir / "file") << "x";
    const std::string cases[] = {(dir / "file").string(), "/dev/null", (dir / "missing").string(),
                                 dir.string()};
    for (const auto& path : cases) {
        SerialPort port;
        EXPECT_THROW(port.open(path), SerialError) << path;
        EXPECT_FALSE(port.isOpen()) << path;
    }
    fs::remove_all(dir);
}

TEST_F(SerialPortPair, BytesCrossTheLineBothWays)
{
    const Bytes request{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B};
    EXPECT_EQ(a.write(request, 1s), request.size());
    EXPECT_EQ(readExactly(b, request.size()), request);

    const Bytes answer{0x01, 0x03, 0x04, 0xAA, 0xBB};
    EXPECT_EQ(b.write(answer, 1s), answer.size());
    EXPECT_EQ(readExactly(a, answer.size()), answer);

    // The recorder was attached before open, so a first entry of kind Write also shows that
    // opening left nothing ahead of it.
    const auto entries = recorder.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().kind, SerialLineRecorder::Kind::Write);
    EXPECT_EQ(entries.front().bytes, request);
}

TEST_F(SerialPortPair, ReadTimesOutWithNothing)
{
    std::uint8_t buf[8];
    EXPECT_EQ(a.read(buf, 20ms), 0u);
    EXPECT_FALSE(a.waitReadable(0ms));
}

TEST_F(SerialPortPair, InputCountAndFlushDropStaleBytes)
{
    const Bytes stale{1, 2, 3, 4, 5};
    b.write(stale, 1s);
    ASSERT_TRUE(a.waitReadable(brenmo::testing::kEventWait));
    // socat may hand the bytes over in more than one piece
    brenmo::Event arrived;
    // The event is not set by anyone; its wait is just a 10 ms pause, giving the rest up to about
    // half a second to arrive.
    for (int i = 0; i < 50 && a.inputCount() < stale.size(); ++i)
        arrived.wait(10ms);
    EXPECT_EQ(a.inputCount(), stale.size());

    a.flushInput();
    EXPECT_EQ(a.inputCount(), 0u);
    // A fresh byte after the flush proves that the port still receives and that 9 is not preceded
    // by any of the stale 1 to 5.
    b.write(Bytes{9}, 1s);
    EXPECT_EQ(readExactly(a, 1), Bytes{9});
}

TEST_F(SerialPortPair, ModemLinesOnAPtyAreToleratedAndRecorded)
{
    // False means that the line could not be changed, yet the call does not throw and the attempt
    // is still logged, with lineApplied false.
    EXPECT_FALSE(a.setRts(true));
    EXPECT_FALSE(a.setDtr(false));
    EXPECT_FALSE(a.modemLinesSupported());
    a.drain();
    const auto entries = recorder.entries();
    // Exactly three: the query modemLinesSupported() adds no entry.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, SerialLineRecorder::Kind::RtsUp);
    EXPECT_FALSE(entries[0].lineApplied);
    EXPECT_EQ(entries[1].kind, SerialLineRecorder::Kind::DtrDown);
    EXPECT_EQ(entries[2].kind, SerialLineRecorder::Kind::Drain);
}

TEST_F(SerialPortPair, LineFormatsAreAcceptedAndBadOnesRefused)
{
    // A pty keeps no parity or character size, so only acceptance can be seen here.
    for (auto parity : {SerialParity::None, SerialParity::Odd, SerialParity::Even,
                        SerialParity::Mark, SerialParity::Space})
        for (auto stop : {SerialStopBits::One, SerialStopBits::OneAndHalf, SerialStopBits::Two})
            for (int bits : {5, 6, 7, 8}) {
                SerialSettings s{9600, bits, parity, stop, brenmo::SerialFlowControl::Hardware};
                EXPECT_NO_THROW(a.configure(s));
                EXPECT_EQ(a.settings(), s);
            }
    // The settings left by the last round of the loops: 8 bits, Space parity, two stop bits. A
    // refused configure must leave them as they were.
    const SerialSettings before = a.settings();
    EXPECT_THROW(a.configure(SerialSettings{12345}), SerialError);
    EXPECT_THROW(a.configure(SerialSettings{9600, 9}), SerialError);
    EXPECT_EQ(a.settings(), before);
}

TEST_F(SerialPortPair, ReceiveThreadHandsOverEveryChunk)
{
    std::mutex mutex;
    Bytes got;
    brenmo::Event received;
    a.startReceiving([&](std::span<const std::uint8_t> chunk) {
        // The callback runs on the receive thread, so got is shared with the test and needs the
        // lock.
        std::lock_guard lock(mutex);
        got.insert(got.end(), chunk.begin(), chunk.end());
        if (got.size() >= 300)
            received.set();
    });
    // 300 bytes exceed one byte's range, so the values wrap: index 255 holds 255, index 256 holds
    // 0 and the last one, 299, holds 43.
    Bytes data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    b.write(data, 1s);
    ASSERT_TRUE(received.wait(brenmo::testing::kEventWait));
    // Stopped before the comparison, so that no further chunk can change got.
    a.stopReceiving();
    std::lock_guard lock(mutex);
    EXPECT_EQ(got, data);
    EXPECT_FALSE(a.isReceiving());
}

TEST_F(SerialPortPair, ReceiveThreadSurvivesTheLineGoingAway)
{
    a.startReceiving([](std::span<const std::uint8_t>) {});
    b.close();
    pair.stop();
    // The receive thread must neither spin nor hang: closing stops it promptly.
    a.close();
    EXPECT_FALSE(a.isOpen());
}

TEST(SerialPortNames, MapComNamesAndPaths)
{
    const fs::path dir = scratchDir();
    const fs::path ini = dir / "srv.ini";
    // COM3 gets a setting that differs from its default, which by the rule of number minus one
    // would be /dev/ttyS2; COM12 has no setting and becomes /dev/ttyS11.
    std::ofstream(ini) << "[Com]\nCOM3=/dev/ttyUSB0\nCOM4=ttyUSB1\n";
    struct Case {
        std::string name;
        std::string device; // empty: refused
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},   {"com2", "/dev/ttyS1"}, {"COM3", "/dev/ttyUSB0"},
        {"COM12", "/dev/ttyS11"}, {"/dev/pts/7", "/dev/pts/7"},
        {"COM4", ""}, // a setting that is not a path
        {"COM0", ""},             {"COM", ""},           {"COM01", ""},
        {"COM1x", ""},            {"", ""},              {"ttyS0", ""},
        {"../etc/passwd", ""},    {"LPT1", ""},
    };
    for (const auto& c : cases) {
        if (c.device.empty())
            EXPECT_THROW(brenmo::serialDevicePath(c.name, ini), SerialError) << c.name;
        else
            EXPECT_EQ(brenmo::serialDevicePath(c.name, ini), fs::path(c.device)) << c.name;
    }
    fs::remove_all(dir);
}
