#include "tests/peers/dante_peer.h"

#include "platform/socket.h"
#include "tests/support/test_waits.h"

#include <fmt/format.h>
#include <stdexcept>

namespace brenmo::test {

namespace {

std::uint16_t freeTcpPort()
{
    Socket probe(Socket::Kind::Tcp);
    probe.bind(*SocketAddress::parse("127.0.0.1", 0));
    return probe.localAddress().port();
}

} // namespace

DantePeer::DantePeer()
{
    port_ = freeTcpPort();
    const auto config = dir_.write("danted.conf", fmt::format(R"(logoutput: stderr
internal: 127.0.0.1 port = {}
external: 127.0.0.1
udp.connectdst: no
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass {{ from: 127.0.0.0/8 to: 0.0.0.0/0 }}
socks pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 command: udpassociate udpreply }}
)", port_));
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/danted", "-f", config.string(), "-N", "1"});
    if (!daemon_->waitForOutput(" running", brenmo::testing::kEventWait))
        throw std::runtime_error("danted did not start: " + daemon_->output());
}

DantePeer::~DantePeer() = default;

} // namespace brenmo::test
