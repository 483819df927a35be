#include "tests/peers/scripted_tftp_server.h"
#include "tests/support/test_waits.h"

#include <algorithm>
#include <string>

namespace brenmo::test {

using namespace std::chrono_literals;

Bytes tftpData(std::uint16_t block, std::size_t length, std::uint8_t fill)
{
    return tftpData(block, Bytes(length, fill));
}

Bytes tftpData(std::uint16_t block, const Bytes& content)
{
    Bytes p{0, 3, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    for (std::uint8_t b : content)
        p.push_back(b);
    return p;
}

Bytes tftpAck(std::uint16_t block)
{
    return {0, 4, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
}

Bytes tftpError(const std::string& message)
{
    Bytes p{0, 5, 0, 1};
    for (char ch : message)
        p.push_back(static_cast<std::uint8_t>(ch));
    p.push_back(0);
    return p;
}

bool isTftpError(const Bytes& packet)
{
    return packet.size() >= 4 && packet[0] == 0 && packet[1] == 5;
}

std::vector<Step> tftpFile(const Bytes& content)
{
    std::vector<Step> steps;
    std::uint16_t block = 1;
    for (std::size_t at = 0;; at += 512, ++block) {
        const std::size_t n = std::min<std::size_t>(512, content.size() - at);
        steps.push_back({From::Transfer, tftpData(block, Bytes(content.begin() + at, content.begin() + at + n))});
        if (n < 512)
            return steps;
    }
}

ScriptedTftpServer::ScriptedTftpServer(std::vector<Step> script) : script_(std::move(script))
{
    wellKnown_.open(Socket::Kind::Udp);
    wellKnown_.bind(*SocketAddress::parse("127.0.0.1", 0));
    transfer_.open(Socket::Kind::Udp);
    transfer_.bind(*SocketAddress::parse("127.0.0.1", 0));
    stranger_.open(Socket::Kind::Udp);
    stranger_.bind(*SocketAddress::parse("127.0.0.2", 0));
    thread_ = std::thread([this] { play(); });
}

ScriptedTftpServer::~ScriptedTftpServer()
{
    if (thread_.joinable())
        thread_.join();
}

Bytes ScriptedTftpServer::request()
{
    if (thread_.joinable())
        thread_.join();
    return request_;
}

std::vector<Bytes> ScriptedTftpServer::answers(std::size_t count)
{
    std::vector<Bytes> got;
    while (got.size() < count && transfer_.readableWithin(brenmo::testing::kEventWait)) {
        Bytes buffer(600);
        SocketAddress from;
        buffer.resize(transfer_.receiveFrom(buffer, from));
        got.push_back(buffer);
    }
    return got;
}

void ScriptedTftpServer::play()
{
    if (!wellKnown_.readableWithin(brenmo::testing::kEventWait))
        return;
    Bytes buffer(1500);
    SocketAddress client;
    buffer.resize(wellKnown_.receiveFrom(buffer, client));
    request_ = buffer;
    for (const Step& step : script_) {
        Socket& s = step.from == From::Transfer ? transfer_ : step.from == From::WellKnown ? wellKnown_ : stranger_;
        s.sendTo(step.packet, client);
    }
}

} // namespace brenmo::test
