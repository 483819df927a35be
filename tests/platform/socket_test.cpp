/*
 * Tests IPv4 addresses and sockets over the loopback interface, with both ends in one thread. Each
 * receiving end first waits until it is readable, so a lost message fails the test after a limit
 * instead of blocking it. Servers bind to a port picked by the system, and their peers learn it
 * through localAddress().
 */
#include "platform/socket.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using brenmo::Socket;
using brenmo::SocketAddress;
using brenmo::SocketError;

namespace {

// Port 0 asks the system for a free port, so tests running side by side do not collide.
const SocketAddress kLoopback = *SocketAddress::parse("127.0.0.1", 0);

std::vector<std::uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace

TEST(SocketAddress, ParsesOnlyDottedQuads)
{
    const auto a = SocketAddress::parse("10.1.2.3", 69);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->toString(), "10.1.2.3:69");
    EXPECT_FALSE(SocketAddress::parse("localhost", 1));
    EXPECT_FALSE(SocketAddress::parse("300.1.1.1", 1));
    EXPECT_TRUE(SocketAddress::any().isAny());
}

TEST(SocketAddress, ResolvesNamesAndLiterals)
{
    const auto local = brenmo::resolveIPv4("localhost", 7);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.front().toString(), "127.0.0.1:7");
    EXPECT_EQ(brenmo::resolveIPv4("127.0.0.2", 9).front().toString(), "127.0.0.2:9");
    // The .invalid domain is reserved and has no hosts, so the lookup must fail.
    EXPECT_THROW(brenmo::resolveIPv4("no-such-host.invalid", 1), SocketError);
}

TEST(Socket, UdpDatagramsCarryTheirSender)
{
    Socket a(Socket::Kind::Udp), b(Socket::Kind::Udp);
    a.bind(kLoopback);
    b.bind(kLoopback);
    EXPECT_FALSE(b.readableWithin(0ms));

    a.sendTo(bytes("ping"), b.localAddress());
    ASSERT_TRUE(b.readableWithin(brenmo::testing::kEventWait));
    std::vector<std::uint8_t> buffer(16);
    SocketAddress from;
    const std::size_t n = b.receiveFrom(buffer, from);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n), "ping");
    EXPECT_EQ(from, a.localAddress());
}

TEST(Socket, TcpStreamAndPeerClose)
{
    Socket server(Socket::Kind::Tcp);
    server.bind(kLoopback);
    server.listen();
    Socket client(Socket::Kind::Tcp);
    // Connecting before accept() works in one thread because the system completes the connection
    // in the listen queue.
    client.connect(server.localAddress(), 2s);
    Socket accepted = server.accept();
    EXPECT_EQ(client.peerAddress(), server.localAddress());

    client.send(bytes("hello"));
    ASSERT_TRUE(accepted.readableWithin(brenmo::testing::kEventWait));
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(accepted.receive(buffer), 5u);

    client.close();
    EXPECT_FALSE(client.isOpen());
    // A closed peer also makes the socket readable; the zero from receive is what tells the end of
    // the stream from data.
    ASSERT_TRUE(accepted.readableWithin(brenmo::testing::kEventWait));
    EXPECT_EQ(accepted.receive(buffer), 0u);
}

TEST(Socket, FailuresAreSocketErrors)
{
    // A port that was just free is refused (nobody listens there).
    Socket probe(Socket::Kind::Tcp);
    probe.bind(kLoopback);
    const SocketAddress unused = probe.localAddress();
    probe.close();

    Socket client(Socket::Kind::Tcp);
    EXPECT_THROW(client.connect(unused, 2s), SocketError);

    // A default-constructed socket has nothing open, so even a query must throw.
    Socket closed;
    EXPECT_THROW(closed.readableWithin(0ms), SocketError);
}
