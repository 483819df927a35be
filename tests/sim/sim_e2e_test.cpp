// The simulator as a program: started on its own ptys, spoken to byte by byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/modbus_checksum.h"
#include "sim/testing/serial_test_client.h"
#include "sim/testing/sim_process.h"
#include "tests/support/socat_pty_pair.h"
#include "tests/support/test_waits.h"

using namespace brenmo::sim;
using brenmo::sim::testing::SerialTestClient;
using brenmo::sim::testing::SimProcess;

namespace {

// The name is UTF-8 here and Windows-1251 on the wire. Numbers are decimal unless marked 0x, so
// holding 107 of device 17 is asked for as 6B at address 11 in hex.
const char* kBench = R"(
# two devices share the line, a third line speaks ASCII
line bus1 rtu 9600 8N1
device 1 name="ЗЕБ-417 v1.0"
  holding 0 = 0x1234 0x5678
  holding 100 = f32:1.0
  input 0 = 7 8 9
  status 0x41
  archive 1 fields=time,f32 period=hour
  record 1 2024-03-01T10:00 1.5
  record 1 2024-03-01T11:00 2.5
  record 1 2024-03-01T12:00 3.5
device 2
  holding 0 = 5
  fault silence
line bus2 ascii 19200 7E1
device 17
  holding 107 = 0x1234 0x5678
)";

Bytes frameOf(Bytes body) { return rtuFrame(body); }

// googletest builds a new fixture for every test, so each one starts its own simulator with the
// registers of kBench and fresh counters. Tests rely on that when they count requests.
class SimulatorTest : public ::testing::Test {
protected:
    SimProcess sim{kBench};
    // Opened after sim, which has to be running to give the path, and closed before it, as members
    // are destroyed in reverse order.
    SerialTestClient bus1{sim.path("bus1")};

    // Takes the body without its CRC and returns the raw answer. answerLength counts the whole
    // frame, CRC included; too small a number leaves bytes behind for the next read.
    Bytes exchange(const Bytes& body, std::size_t answerLength)
    {
        bus1.sendRtu(body);
        return bus1.read(answerLength);
    }
};

TEST_F(SimulatorTest, AnswersStandardAndUserFunctions)
{
    struct Case {
        const char* what;
        Bytes request;
        Bytes answer; // without CRC
    };
    // Function 65 names an archive and a number of records, then either 1 with second, minute,
    // hour, day, month and two-digit year, or 0 with an index from zero; index 1 is thus the 11:00
    // record. A record is eight bytes, a time and a float, so 2.5 ends it as 40 20 00 00.
    // Exceptions set the function's top bit: 0x2B comes back as 0xAB and 65 as 0xC1.
    const Case cases[] = {
        {"holding registers", {1, 3, 0, 0, 0, 2}, {1, 3, 4, 0x12, 0x34, 0x56, 0x78}},
        {"a single", {1, 3, 0, 100, 0, 2}, {1, 3, 4, 0x3F, 0x80, 0, 0}},
        {"input registers", {1, 4, 0, 0, 0, 3}, {1, 4, 6, 0, 7, 0, 8, 0, 9}},
        {"status byte", {1, 7}, {1, 7, 0x41}},
        {"diagnostics echo", {1, 8, 0, 0, 0xA5, 0x37}, {1, 8, 0, 0, 0xA5, 0x37}},
        {"restart communications", {1, 8, 0, 1, 0, 0}, {1, 8, 0, 1, 0, 0}},
        {"device name in Windows-1251", {1, 17},
         {1, 17, 12, 0xC7, 0xC5, 0xC1, '-', '4', '1', '7', ' ', 'v', '1', '.', '0'}},
        // 2024-03-01 11:00 is 1709290800 = 0x65E1B530 seconds since 1970.
        {"archive by time", {1, 65, 0, 1, 0, 1, 1, 0, 0, 11, 1, 3, 24},
         {1, 65, 8, 0x65, 0xE1, 0xB5, 0x30, 0x40, 0x20, 0, 0}},
        {"archive by time inside the hour", {1, 65, 0, 1, 0, 1, 1, 30, 15, 11, 1, 3, 24},
         {1, 65, 8, 0x65, 0xE1, 0xB5, 0x30, 0x40, 0x20, 0, 0}},
        {"archive by index, two records", {1, 65, 0, 1, 0, 2, 0, 0, 1},
         {1, 65, 16, 0x65, 0xE1, 0xB5, 0x30, 0x40, 0x20, 0, 0, 0x65, 0xE1, 0xC3, 0x40, 0x40, 0x60, 0, 0}},
        {"unknown function", {1, 0x2B, 0x0E, 1, 0}, {1, 0xAB, 1}},
        {"undefined register", {1, 3, 0, 2, 0, 1}, {1, 0x83, 2}},
        {"input space apart from holding", {1, 4, 0, 100, 0, 2}, {1, 0x84, 2}},
        {"unknown archive", {1, 65, 0, 9, 0, 1, 0, 0, 0}, {1, 0xC1, 2}},
        {"archive time before every record: the first", {1, 65, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 20},
         {1, 65, 8, 0x65, 0xE1, 0xA7, 0x20, 0x3F, 0xC0, 0, 0}},
        {"archive time after the last record", {1, 65, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 25}, {1, 0xC1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected = frameOf(c.answer);
        EXPECT_EQ(toHex(exchange(c.request, expected.size())), toHex(expected));
        // The read asks for the expected length only, so surplus bytes in an answer show up here.
        EXPECT_TRUE(bus1.available().empty());
    }
}

TEST_F(SimulatorTest, WritesLandInTheDeviceAndShowOnTheControlChannel)
{
    EXPECT_EQ(toHex(exchange({1, 6, 0, 1, 0xBE, 0xEF}, 8)), toHex(frameOf({1, 6, 0, 1, 0xBE, 0xEF})));
    EXPECT_EQ(sim.command("get bus1:1 holding 0 2"), "ok 4660 48879");
    EXPECT_EQ(toHex(exchange({1, 16, 0, 0, 0, 2, 4, 0x3F, 0xC0, 0, 0}, 8)), toHex(frameOf({1, 16, 0, 0, 0, 2})));
    // One f32 takes two registers, high word first: 0x3FC0 0x0000 is 1.5.
    EXPECT_EQ(sim.command("get bus1:1 holding 0 1 f32"), "ok 1.5");
    EXPECT_EQ(sim.command("set bus1:1 holding 0 = i16:-2 7"), "ok");
    EXPECT_EQ(toHex(exchange({1, 3, 0, 0, 0, 2}, 9)), toHex(frameOf({1, 3, 4, 0xFF, 0xFE, 0, 7})));
    EXPECT_EQ(sim.command("name bus1:1 \"PX2 v2\""), "ok");
    EXPECT_EQ(toHex(exchange({1, 17}, 11)), toHex(frameOf({1, 17, 6, 'P', 'X', '2', ' ', 'v', '2'})));
}

TEST_F(SimulatorTest, SilentDeviceGetsRequestsAndNeverAnswers)
{
    bus1.sendRtu(Bytes{2, 3, 0, 0, 0, 1});
    // There is no answer to wait for, so the request count shows that the device has got the
    // request. Without this wait the line could be quiet simply because the check came too early.
    ASSERT_TRUE(sim.waitRequests("bus1:2", 1));
    EXPECT_TRUE(bus1.available().empty());
    // An address nobody has is just as quiet, and the line still serves the next request.
    bus1.sendRtu(Bytes{9, 3, 0, 0, 0, 1});
    EXPECT_EQ(toHex(exchange({1, 7}, 5)), toHex(frameOf({1, 7, 0x41})));
}

TEST_F(SimulatorTest, EachInjectedFaultShowsOnTheWire)
{
    const Bytes request{1, 3, 0, 0, 0, 2};
    const Bytes good{1, 3, 4, 0x12, 0x34, 0x56, 0x78};
    Bytes badCrc = frameOf(good);
    // The CRC is the last two bytes, so this changes its first one; the simulator's fault has to
    // damage it in the same way for the frames to match.
    badCrc[badCrc.size() - 2] ^= 0x5A;
    struct Case {
        const char* fault;
        Bytes wire; // the whole answer frame
    };
    // Each fault replaces the one before. Without a number, other-address answers as 1 + 1 = 2 and
    // wrong-function as 3 + 1 = 4. Apart from bad-crc the frames carry a correct CRC, so a master
    // has to notice the damage by other means: short and long still state four data bytes but hold
    // three and five.
    const Case cases[] = {
        {"bad-crc", badCrc},
        {"other-address", frameOf({2, 3, 4, 0x12, 0x34, 0x56, 0x78})},
        {"other-address 7", frameOf({7, 3, 4, 0x12, 0x34, 0x56, 0x78})},
        {"wrong-function", frameOf({1, 4, 4, 0x12, 0x34, 0x56, 0x78})},
        {"wrong-function 16", frameOf({1, 16, 4, 0x12, 0x34, 0x56, 0x78})},
        {"short", frameOf({1, 3, 4, 0x12, 0x34, 0x56})},
        {"long", frameOf({1, 3, 4, 0x12, 0x34, 0x56, 0x78, 0})},
        {"nan", frameOf({1, 3, 4, 0x7F, 0xC0, 0, 0})},
        {"exception 2", frameOf({1, 0x83, 2})},
        {"busy", frameOf({1, 0x83, 6})},
        {"none", frameOf(good)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(sim.command(std::string("fault bus1:1 ") + c.fault), "ok");
        EXPECT_EQ(toHex(exchange(request, c.wire.size())), toHex(c.wire));
        EXPECT_TRUE(bus1.available().empty());
    }
}

TEST_F(SimulatorTest, LimitedFaultEndsByItselfAndDelayStillAnswers)
{
    ASSERT_EQ(sim.command("fault bus1:1 silence times=2"), "ok");
    for (int i = 1; i <= 2; ++i) {
        bus1.sendRtu(Bytes{1, 7});
        // The count runs on from the start of the simulator, so round i waits for i requests in
        // total.
        ASSERT_TRUE(sim.waitRequests("bus1:1", static_cast<unsigned long long>(i)));
        EXPECT_TRUE(bus1.available().empty());
    }
    ASSERT_EQ(sim.command("delay bus1:1 50"), "ok");
    EXPECT_EQ(toHex(exchange({1, 7}, 5)), toHex(frameOf({1, 7, 0x41})));
    // The two swallowed requests count as received: three requests, one answer.
    EXPECT_EQ(sim.command("stats bus1:1"), "ok requests=3 answers=1");
}

TEST(SimulatorProgram, PacedLineAnswersBackToBackRequestsInOrder)
{
    SimProcess paced("line p rtu 115200 pace\ndevice 1\n  holding 0 = 1 2\n");
    SerialTestClient client(paced.path("p"));
    Bytes both = frameOf({1, 3, 0, 0, 0, 1});
    Bytes second = frameOf({1, 3, 0, 1, 0, 1});
    // Both frames go out together, with no pause to mark where the first ends. Registers 0 and 1
    // hold 1 and 2, so swapped answers would show.
    both.insert(both.end(), second.begin(), second.end());
    client.send(both);
    Bytes expected = frameOf({1, 3, 2, 0, 1});
    Bytes expectedSecond = frameOf({1, 3, 2, 0, 2});
    expected.insert(expected.end(), expectedSecond.begin(), expectedSecond.end());
    EXPECT_EQ(toHex(client.read(expected.size())), toHex(expected));
}

TEST_F(SimulatorTest, AsciiLineFramesWithLrc)
{
    SerialTestClient bus2(sim.path("bus2"));
    // The LRC brings the sum of the bytes to zero: 11+03+00+6B+00+02 = 81 in hex, and -81 is 7F.
    bus2.send(":1103006B00027F\r\n");
    EXPECT_EQ(bus2.readLine(), ":11030412345678D4\r\n"); // 11+03+04+12+34+56+78 = 12C, -2C = D4
    ASSERT_EQ(sim.command("fault bus2:17 bad-lrc"), "ok");
    bus2.send(":1103006B00027F\r\n");
    EXPECT_EQ(bus2.readLine(), ":11030412345678D5\r\n");
    // A request with a wrong LRC is dropped like line noise.
    ASSERT_EQ(sim.command("fault bus2:17 none"), "ok");
    bus2.send(":1103006B000280\r\n");
    ASSERT_TRUE(sim.waitRequests("bus2:17", 2));
    EXPECT_TRUE(bus2.available().empty());
}

TEST(SimulatorProgram, StopsCleanlyOnSigtermAndRemovesItsFiles)
{
    auto dir = std::filesystem::temp_directory_path() / ("brenmo-sim-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto link = dir / "bus";
    auto socket = dir / "control";
    auto pathsFile = dir / "paths";
    {
        SimProcess sim("line bus rtu link=" + link.string() + "\ndevice 1\n holding 0 = 1\n",
                       {"--control", socket.string(), "--paths-file", pathsFile.string()});
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), sim.path("bus"));
        EXPECT_TRUE(std::filesystem::is_socket(socket));
        EXPECT_TRUE(std::filesystem::exists(pathsFile));
        int status = sim.stop();
        // The raw wait status has an exit code only if the process ended by itself, so WIFEXITED
        // comes first; a process killed by the signal fails there.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // symlink_status looks at the link itself. Plain exists(link) follows it and would be false
    // for a link left dangling after its pty has gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(pathsFile));
    std::filesystem::remove_all(dir);
}

TEST(SimulatorProgram, RefusesABrokenBenchWithItsLineNumber)
{
    EXPECT_THROW(SimProcess("line bus rtu\ndevice 1\n  holdin 0 = 1\n"), std::runtime_error);
    EXPECT_THROW(SimProcess("line bus rtu\n", {}, brenmo::testing::kEventWait, {"BRENMO_TIME_SCALE=0"}), std::runtime_error);
}

TEST(SimulatorProgram, TheTimeScaleChangesWhileTheBenchRuns)
{
    SimProcess sim("line bus rtu\ndevice 1\n", {}, brenmo::testing::kEventWait, {"BRENMO_TIME_SCALE=60"});
    EXPECT_EQ(sim.command("scale"), "ok 60");
    EXPECT_EQ(sim.command("scale 10"), "ok 10");
    // A refused command must leave the scale at 10, which the last line checks.
    for (const char* bad : {"scale 0", "scale -1", "scale fast", "scale 10 20"})
        EXPECT_EQ(sim.command(bad), "error usage: scale [N], N a positive number") << bad;
    EXPECT_EQ(sim.command("scale"), "ok 10");
}

TEST(SimulatorProgram, ServesAGivenTtyAndItsControlSocket)
{
    // A socat pty pair: the simulator takes one end as its given tty, the test the other.
    brenmo::testing::SocatPtyPair pair;
    auto socket = std::filesystem::temp_directory_path() / ("brenmo-sim-ctl-" + std::to_string(::getpid()));
    SimProcess sim("line hw rtu 9600 tty=" + pair.first() + "\ndevice 4\n  holding 0 = 1\n",
                   {"--control", socket.string()});
    EXPECT_EQ(sim.path("hw"), pair.first());

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and the copy stops one byte short of the array, so the path stays
    // null-terminated; one that is too long would be cut and miss the socket.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Sends one command line and reads up to the newline that ends the reply, which is cut off.
    // Failures come back as text, so they show in the comparison that made the call.
    auto ask = [fd](const std::string& command) {
        std::string line = command + "\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return std::string("(write failed)");
        std::string got;
        while (got.empty() || got.back() != '\n') {
            pollfd p{fd, POLLIN, 0};
            char c;
            // The wait applies to each byte, so a simulator that stops in mid-reply yields what
            // had come so far instead of hanging the test.
            if (::poll(&p, 1, brenmo::testing::kEventWaitMs) <= 0 || ::read(fd, &c, 1) != 1)
                return got + "(no reply)";
            got.push_back(c);
        }
        got.pop_back();
        return got;
    };
    EXPECT_EQ(ask("set hw:4 holding 0 = 0x0102"), "ok");
    // The address without the line name is enough here, on a bench with one line. 0x0102 is 258.
    EXPECT_EQ(ask("get 4 holding 0"), "ok 258");

    SerialTestClient client(pair.second());
    client.sendRtu(Bytes{4, 3, 0, 0, 0, 1});
    EXPECT_EQ(toHex(client.read(7)), toHex(rtuFrame(Bytes{4, 3, 2, 1, 2})));
    ::close(fd);
}

} // namespace

TEST_F(SimulatorTest, RequestLogKeepsEachDevicesRequestsInOrderUntilCleared)
{
    EXPECT_EQ(sim.command("requests bus1:1"), "ok");
    exchange({1, 3, 0, 0, 0, 2}, 9);
    exchange({1, 4, 0, 1, 0, 1}, 7);
    bus1.sendRtu(Bytes{2, 3, 0, 0, 0, 1}); // the silent neighbour logs its own
    ASSERT_TRUE(sim.waitRequests("bus1:2", 1));
    // An entry is the request without address and CRC: 03 0000 0002 is function 3, register 0, two
    // registers.
    EXPECT_EQ(sim.command("requests bus1:1"), "ok 0300000002 0400010001");
    EXPECT_EQ(sim.command("requests bus1:2"), "ok 0300000001");
    EXPECT_EQ(sim.command("requests bus1:1 clear"), "ok");
    EXPECT_EQ(sim.command("requests bus1:1"), "ok");
    EXPECT_EQ(sim.command("requests bus1:1 all").rfind("error", 0), 0u);
}
