// The TFTP transport under the server factory, driven by a fake master: requests travel as file
// names to tftpd-hpa (directly and through danted) and to a scripted server.

#include "server/core/server_factory.h"
#include "server/transports/trivial_ftp_transport.h"
#include "tests/peers/dante_peer.h"
#include "tests/peers/scripted_tftp_server.h"
#include "tests/peers/tftpd_peer.h"
#include "tests/server/core/support/fake_master.h"
#include "tests/server/core/support/log_capture.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace brenmo;
using namespace brenmo::srv;
using namespace brenmo::srv::testing;
using brenmo::test::Bytes;

namespace {

struct Line {
    std::string host = "127.0.0.1";
    int port = 69;
    int timeout = 1000;
    bool socks = false;
    int proxyPort = 0;
    std::string user;
    std::string password;
};

Variant props(const Line& l)
{
    return Variant::array({Variant::i4(tkTrivialFTP), Variant::str(l.host), Variant::i4(l.port),
                           Variant::i4(l.timeout), Variant::boolean(l.socks), Variant::str("127.0.0.1"),
                           Variant::i4(l.proxyPort), Variant::str(l.user), Variant::str(l.password)});
}

Bytes pattern(std::size_t length)
{
    Bytes b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return b;
}

class TftpTransport : public ::testing::Test {
protected:
    TftpTransport()
    {
        factory = std::make_unique<TServerFactory>();
        factory->RegisterTransportClass(tkTrivialFTP, [] { return std::make_shared<TTrivialFTPTransport>(); });
        factory->RegisterMasterClass(mkModbus, [] { return std::make_shared<TFakeMaster>(); });
    }
    ~TftpTransport() override { factory.reset(); }

    std::shared_ptr<TBaseMaster> masterOn(int32_t transportID)
    {
        const int32_t id = factory->CreateMaster(Variant::array({Variant::i4(mkModbus)}), answers.Callback(), nullptr);
        auto master = factory->GetMaster(id);
        master->SetTransportID(transportID);
        return master;
    }

    // Sends the requests one after another and returns their answers in order.
    std::vector<Variant> exchange(const Line& line, const std::vector<Bytes>& requests, bool answerExpected = true)
    {
        const int32_t tid = factory->CreateTransport(props(line));
        EXPECT_NE(tid, kNoID);
        auto master = masterOn(tid);
        for (std::size_t i = 0; i < requests.size(); ++i)
            master->AddTask(FakeTaskArray(static_cast<int32_t>(i + 1), requests[i], 0, answerExpected));
        EXPECT_TRUE(answers.WaitCount(requests.size(), brenmo::testing::kEventWait));
        transportID = tid;
        return answers.Answers();
    }

    TLogCapture log;
    TAnswerCollector answers;
    std::unique_ptr<TServerFactory> factory;
    int32_t transportID = kNoID;
};

class TftpdThroughTransport : public TftpTransport, public ::testing::WithParamInterface<bool> {};

} // namespace

TEST(TftpRequestName, IsTheBytesInUpperCaseHex)
{
    const Bytes request{0x01, 0x03, 0x00, 0x10};
    EXPECT_EQ(TTrivialFTPTransport::EncodeRequest(request), "=01030010");
    EXPECT_EQ(TTrivialFTPTransport::EncodeRequest(Bytes{0xAB, 0xFF, 0x5c}), "=ABFF5C");
    EXPECT_EQ(TTrivialFTPTransport::EncodeRequest(Bytes{}), "=");
    EXPECT_EQ(TTrivialFTPTransport::EncodeRequest(Bytes(600, 0x7E)).size(), 1201u);
}

TEST_P(TftpdThroughTransport, AnswersOfEverySize)
{
    brenmo::test::TftpdPeer tftpd;
    std::unique_ptr<brenmo::test::DantePeer> dante;
    Line line;
    line.port = tftpd.port();
    if (GetParam()) {
        dante = std::make_unique<brenmo::test::DantePeer>();
        line.socks = true;
        line.proxyPort = dante->port();
    }
    const Bytes longFile = pattern(1500);
    tftpd.root().write("=01030010", pattern(600));
    tftpd.root().write("=0104", pattern(512));
    tftpd.root().write("=0105", longFile);

    const auto got = exchange(line, {{0x01, 0x03, 0x00, 0x10}, {0x01, 0x04}, {0x01, 0x05}, {0x01, 0x06}});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(AnswerBytes(got[0]), pattern(600));
    EXPECT_EQ(AnswerBytes(got[1]), pattern(512));
    EXPECT_EQ(AnswerBytes(got[2]), Bytes(longFile.begin(), longFile.begin() + 600));
    EXPECT_EQ(AnswerResult(got[3]), 1); // no such file: no answer
    EXPECT_TRUE(AnswerBytes(got[3]).empty());

    factory.reset();
    log.Lines();
    EXPECT_EQ(log.Count(fmt::format("Ошибка в транспорте {}: Error", transportID)), 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, TftpdThroughTransport, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Proxy" : "Direct"); });

TEST_F(TftpTransport, RepeatedBlockGivesTheFileOnce)
{
    std::vector<brenmo::test::Step> script = brenmo::test::tftpFile(pattern(600));
    script.insert(script.begin() + 1, script.front()); // block 1 twice
    brenmo::test::ScriptedTftpServer server(script);
    Line line;
    line.port = server.port();

    const auto got = exchange(line, {{0x05, 0x03}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(AnswerResult(got[0]), 0);
    EXPECT_EQ(AnswerBytes(got[0]), pattern(600));
    const std::string name = "=0503";
    Bytes expectedRequest{0, 1};
    expectedRequest.insert(expectedRequest.end(), name.begin(), name.end());
    expectedRequest.insert(expectedRequest.end(), {0, 'o', 'c', 't', 'e', 't', 0});
    EXPECT_EQ(server.request(), expectedRequest);
}

TEST_F(TftpTransport, SilentServerIsLoggedAsTimeout)
{
    brenmo::test::ScriptedTftpServer server({});
    Line line;
    line.port = server.port();
    line.timeout = 200;

    const auto got = exchange(line, {{0x01}});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(AnswerResult(got[0]), 1);

    factory.reset();
    log.Lines();
    EXPECT_EQ(log.Count(fmt::format("Ошибка в транспорте {}: TFTP timeout", transportID)), 1);
}

TEST_F(TftpTransport, RequestWithoutAnswerStillReadsTheFile)
{
    brenmo::test::ScriptedTftpServer server(brenmo::test::tftpFile(pattern(20)));
    Line line;
    line.port = server.port();

    const auto got = exchange(line, {{0x00, 0x06}}, false);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(AnswerBytes(got[0]).empty());
    EXPECT_FALSE(server.request().empty());
    EXPECT_EQ(server.answers(1), std::vector<Bytes>{brenmo::test::tftpAck(1)});
}

TEST_F(TftpTransport, LinesAreSharedOnlyWithTheSameProxyLogin)
{
    Line base;
    base.port = 6969;
    Line otherTimeout = base;
    otherTimeout.timeout = 7000;
    Line viaProxy = base;
    viaProxy.socks = true;
    viaProxy.proxyPort = 1080;
    viaProxy.user = "alice";
    viaProxy.password = "one";
    Line otherPassword = viaProxy;
    otherPassword.password = "two";
    Line otherServer = base;
    otherServer.port = 6970;

    const int32_t a = factory->CreateTransport(props(base));
    EXPECT_EQ(factory->CreateTransport(props(otherTimeout)), a);
    const int32_t b = factory->CreateTransport(props(viaProxy));
    EXPECT_NE(b, a);
    EXPECT_EQ(factory->CreateTransport(props(viaProxy)), b);
    EXPECT_NE(factory->CreateTransport(props(otherPassword)), b);
    EXPECT_NE(factory->CreateTransport(props(otherServer)), a);
}
