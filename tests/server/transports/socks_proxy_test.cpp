// The SOCKS5 negotiation against a scripted proxy on loopback: methods, login, reply codes
// and relay addresses.

#include "server/transports/my_socks_proxy_connection.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using brenmo::Socket;
using brenmo::SocketAddress;
using brenmo::srv::ESocksError;
using brenmo::srv::EMySockError;
using brenmo::srv::TMySocksProxyConnection;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One control connection: answers the method selection, the login when it chose method 2,
// and the UDP ASSOCIATE request, recording what the client sent.
class ScriptedProxy {
public:
    Bytes methodAnswer{5, 0};
    Bytes loginAnswer{1, 0};
    std::optional<Bytes> reply; // nothing: never answers the request
    bool closeAfterReply = false;

    ScriptedProxy()
    {
        listening_.open(Socket::Kind::Tcp);
        listening_.bind(*SocketAddress::parse("127.0.0.1", 0));
        listening_.listen();
    }
    ~ScriptedProxy()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::uint16_t port() const { return listening_.localAddress().port(); }
    void start()
    {
        thread_ = std::thread([this] { serve(); });
    }
    Bytes received()
    {
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    bool readInto(Socket& s, std::size_t count)
    {
        while (count > 0) {
            std::uint8_t chunk[256];
            if (!s.readableWithin(brenmo::testing::kEventWait))
                return false;
            const std::size_t n = s.receive(std::span(chunk, std::min(count, sizeof chunk)));
            if (n == 0)
                return false;
            received_.insert(received_.end(), chunk, chunk + n);
            count -= n;
        }
        return true;
    }

    void serve()
    {
        try {
            converse();
        } catch (const brenmo::SocketError&) {
            // The client went away mid-way: what it sent is recorded.
        }
    }

    void converse()
    {
        if (!listening_.readableWithin(brenmo::testing::kEventWait))
            return;
        Socket s = listening_.accept();
        if (!readInto(s, 4))
            return;
        s.send(methodAnswer);
        if (methodAnswer == Bytes{5, 2}) {
            if (!readInto(s, 2))
                return;
            if (!readInto(s, received_.back() + 1u))
                return;
            if (!readInto(s, received_.back()))
                return;
            s.send(loginAnswer);
            if (loginAnswer.size() < 2 || loginAnswer[1] != 0)
                return;
        } else if (methodAnswer != Bytes{5, 0}) {
            return;
        }
        if (!readInto(s, 10))
            return;
        if (reply)
            s.send(*reply);
        if (closeAfterReply)
            return;
        // Hold the control connection until the client lets it go.
        std::uint8_t sink[16];
        while (s.readableWithin(brenmo::testing::kEventWait) && s.receive(sink) > 0) {
        }
    }

    Socket listening_;
    std::thread thread_;
    Bytes received_;
};

Bytes replyWith(std::uint8_t code, Bytes addressField)
{
    Bytes r{5, code, 0};
    for (std::uint8_t b : addressField)
        r.push_back(b);
    return r;
}

const Bytes kRelayIPv4{1, 127, 0, 0, 1, 0x0F, 0xA0};   // 127.0.0.1:4000
const Bytes kRelayZeros{1, 0, 0, 0, 0, 0x0F, 0xA1};    // 0.0.0.0:4001
const Bytes kRelayName{3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0x0F, 0xA2};

struct ConnectCase;
void PrintTo(const ConnectCase& c, std::ostream* out);

struct ConnectCase {
    const char* name;
    Bytes methodAnswer;
    Bytes loginAnswer;
    std::optional<Bytes> reply;
    const char* error; // nullptr: success
    const char* relayHost;
    std::uint16_t relayPort;
    bool closeAfterReply = false;
};

void PrintTo(const ConnectCase& c, std::ostream* out)
{
    *out << c.name;
}

class SocksConnect : public testing::TestWithParam<ConnectCase> {};

} // namespace

TEST_P(SocksConnect, NegotiatesAsTheProxyAnswers)
{
    const ConnectCase& c = GetParam();
    ScriptedProxy proxy;
    proxy.methodAnswer = c.methodAnswer;
    proxy.loginAnswer = c.loginAnswer;
    proxy.reply = c.reply;
    proxy.closeAfterReply = c.closeAfterReply;
    proxy.start();

    TMySocksProxyConnection socks;
    socks.Host = "127.0.0.1";
    socks.Port = proxy.port();
    socks.ReadTimeout = 300;
    socks.UserName = "user";
    socks.Password = "secret";
    socks.DestinationPort = 5000;
    if (c.error) {
        try {
            socks.Connect();
            ADD_FAILURE() << "connect succeeded";
        } catch (const EMySockError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.error)), c.error);
        }
        EXPECT_FALSE(socks.Connected());
    } else {
        socks.Connect();
        EXPECT_TRUE(socks.Connected());
        EXPECT_EQ(socks.RelayHost, c.relayHost);
        EXPECT_EQ(socks.RelayPort, c.relayPort);
    }
    socks.Disconnect();
    const Bytes sent = proxy.received();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{5, 2, 0, 2}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocksConnect,
    testing::Values(
        ConnectCase{"NoAuthentication", {5, 0}, {}, replyWith(0, kRelayIPv4), nullptr, "127.0.0.1", 4000},
        ConnectCase{"Login", {5, 2}, {1, 0}, replyWith(0, kRelayIPv4), nullptr, "127.0.0.1", 4000},
        ConnectCase{"ZeroRelayMeansTheProxy", {5, 0}, {}, replyWith(0, kRelayZeros), nullptr, "127.0.0.1", 4001},
        ConnectCase{"RelayByName", {5, 0}, {}, replyWith(0, kRelayName), nullptr, "localhost", 4002},
        ConnectCase{"LoginRefused", {5, 2}, {1, 1}, std::nullopt, "Bad username or password", "", 0},
        ConnectCase{"LoginAnswerCut", {5, 2}, {1}, std::nullopt, "Bad data", "", 0},
        ConnectCase{"NoMethod", {5, 255}, {}, std::nullopt, "No acceptable methods", "", 0},
        ConnectCase{"NotVersion5", {4, 0}, {}, std::nullopt, "Socks v5 reqired", "", 0},
        ConnectCase{"GeneralFailure", {5, 0}, {}, replyWith(1, kRelayIPv4), "General SOCKS server failure", "", 0},
        ConnectCase{"Ruleset", {5, 0}, {}, replyWith(2, kRelayIPv4), "Connection not allowed by ruleset", "", 0},
        ConnectCase{"AddressType", {5, 0}, {}, replyWith(8, kRelayIPv4), "Address type not supported", "", 0},
        ConnectCase{"UnknownCodeFails", {5, 0}, {}, replyWith(9, kRelayIPv4), "Unknown SOCKS reply code 9", "", 0},
        ConnectCase{"IPv6Relay", {5, 0}, {}, replyWith(0, {4, 0, 0}), "Address type not supported", "", 0},
        ConnectCase{"ReplyCut", {5, 0}, {}, Bytes{5, 0, 0, 1, 127}, "Bad data", "", 0, true},
        ConnectCase{"Silence", {5, 0}, {}, std::nullopt, "Read timeout from 127.0.0.1:", "", 0}),
    [](const testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

TEST(SocksProxy, AnnouncesTheClientsOwnAddressAndLogsIn)
{
    ScriptedProxy proxy;
    proxy.methodAnswer = {5, 2};
    proxy.reply = replyWith(0, kRelayIPv4);
    proxy.start();

    TMySocksProxyConnection socks;
    socks.Host = "127.0.0.1";
    socks.Port = proxy.port();
    socks.UserName = "user";
    socks.Password = "secret";
    socks.DestinationPort = 0x1388;
    socks.Connect();
    socks.Disconnect();

    const Bytes expected{5, 2, 0, 2,                                          // methods
                         1, 4, 'u', 's', 'e', 'r', 6, 's', 'e', 'c', 'r', 'e', 't', // login
                         5, 3, 0, 1, 127, 0, 0, 1, 0x13, 0x88};               // UDP ASSOCIATE
    EXPECT_EQ(proxy.received(), expected);
}

TEST(SocksProxy, UdpHeaderNamesTheDestination)
{
    EXPECT_EQ(TMySocksProxyConnection::MakeUDPHeader("10.0.0.7", 69), (Bytes{0, 0, 0, 1, 10, 0, 0, 7, 0, 69}));
    EXPECT_EQ(TMySocksProxyConnection::MakeUDPHeader("gw", 0x1234), (Bytes{0, 0, 0, 3, 2, 'g', 'w', 0x12, 0x34}));
    EXPECT_NO_THROW(TMySocksProxyConnection::MakeUDPHeader(std::string(255, 'h'), 69));
    try {
        TMySocksProxyConnection::MakeUDPHeader(std::string(256, 'h'), 69);
        ADD_FAILURE() << "a 256-byte name was accepted";
    } catch (const ESocksError& e) {
        EXPECT_STREQ(e.what(), "DOMAINNAME cannot be larger 255 bytes");
    }
}

TEST(SocksProxy, UnreachableProxyFailsAndStaysClosed)
{
    Socket probe(Socket::Kind::Tcp);
    probe.bind(*SocketAddress::parse("127.0.0.1", 0));
    const std::uint16_t unused = probe.localAddress().port();
    probe.close();

    TMySocksProxyConnection socks;
    socks.Host = "127.0.0.1";
    socks.Port = unused;
    EXPECT_THROW(socks.Connect(), brenmo::SocketError);
    EXPECT_FALSE(socks.Connected());
}
