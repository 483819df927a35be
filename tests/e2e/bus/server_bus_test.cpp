// BrenmoSrv as a process on a bus of the test's own: its switches, activation by the bus, the
// owner rule, the end after the last release, SIGTERM.

#include <QDBusMessage>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "common/dbus/mb_com_master_proxy.h"
#include "server_process.h"
#include "tests/support/test_waits.h"

using namespace brenmo;
using namespace std::chrono_literals;

namespace {

std::string fileText(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const QString kDual = QStringLiteral("org.brenmo.BrenmoSrv.IMBComMaster");

} // namespace

TEST(ServerSwitches, RegServerWritesTheActivationFileAndUnregServerRemovesIt)
{
    test::ServerHome home;
    for (const char* reg : {"-REGSERVER", "/regserver", "-RegServer"}) {
        ASSERT_EQ(home.run({reg}), 0) << reg;
        const std::string text = fileText(home.activationFile());
        EXPECT_NE(text.find("[D-BUS Service]\n"), std::string::npos);
        EXPECT_NE(text.find("Name=org.brenmo.BrenmoSrv\n"), std::string::npos);
        EXPECT_NE(text.find(std::string("Exec='") + std::filesystem::canonical(test::serverProgram()).string()
                            + "' -EMBEDDING\n"),
                  std::string::npos)
            << text;
        for (const char* unreg : {"-UNREGSERVER", "/UnRegServer"}) {
            ASSERT_EQ(home.run({unreg}), 0);
            EXPECT_FALSE(std::filesystem::exists(home.activationFile())) << unreg;
        }
    }
    // The log keeper still starts and closes around a registration.
    EXPECT_NE(home.logText().find("Старт сервера"), std::string::npos);
    EXPECT_NE(home.logText().find("Закрытие сервера"), std::string::npos);
}

TEST(ServerOnBus, ActivatedServerServesItsOwnerOnlyAndEndsWithItsLastObject)
{
    test::app();
    test::ServerHome home;
    ASSERT_EQ(home.run({"-REGSERVER"}), 0);
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client");
    QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "other");
    ASSERT_TRUE(client.isConnected());

    pid_t server = -1;
    {
        MBComMasterProxy proxy(client); // the bus starts the server for this call
        server = test::serverPid(client);
        ASSERT_GT(server, 0);
        proxy.Advise();
        EXPECT_THROW(proxy.Advise(), BusError);
        QDBusMessage get = QDBusMessage::createMethodCall("org.brenmo.BrenmoSrv", proxy.path(),
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << kDual << QString("ComPort");
        EXPECT_EQ(other.call(get, QDBus::Block, brenmo::testing::kEventWaitMs).errorName(),
                  "org.brenmo.BrenmoSrv.Error.AccessDenied");
        EXPECT_EQ(proxy.ComPort(), "COM1");
        MBComMasterProxy second(client);
        second.Release();
        // One object is left: the server stays.
        EXPECT_EQ(proxy.ComSpeed(), 19200);
    }
    // The client leaves without releasing its object (as a killed client would): the server
    // releases it, and having been started by the bus, ends.
    QDBusConnection::disconnectFromBus("client");
    EXPECT_TRUE(brenmo::testing::waitProcessEnd(server, brenmo::testing::kEventWait));
    const std::string log = home.logText();
    EXPECT_NE(log.find("Закрытие сервера"), std::string::npos) << log;
    QDBusConnection::disconnectFromBus("other");
    brenmo::testing::endProcess(server);
}

TEST(ServerOnBus, StartedByHandItRunsUntilSigtermAndKeepsTheNameToItself)
{
    test::app();
    test::ServerHome home;
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());
    const std::map<std::string, std::string> onBus{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    const pid_t server = home.start({}, onBus);
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client");
    ASSERT_TRUE(test::waitServerName(client, true));
    {
        MBComMasterProxy proxy(client);
        proxy.Release();
    }
    // A second server finds the name taken and ends with an error.
    EXPECT_EQ(home.run({}, onBus), 1);
    // After the last release a server started by hand goes on serving.
    EXPECT_NO_THROW(MBComMasterProxy another(client));
    ::kill(server, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = home.logText();
    const auto start = log.find("Старт сервера");
    const auto close = log.rfind("Закрытие сервера");
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    QDBusConnection::disconnectFromBus("client");
}

// A settings file the server cannot open (a link to itself, which not even root can read): the
// server starts on its defaults and says which file and why, and the settings its log keeper
// writes at the end never replace the file.
TEST(ServerOnBus, UnreadableSettingsAreReportedAtStartAndNeverWrittenOver)
{
    test::app();
    test::ServerHome home;
    const std::filesystem::path ini = home.configDir() / "BrenmoSrv.ini";
    std::filesystem::remove(ini);
    std::filesystem::create_symlink(ini.filename(), ini);
    brenmo::testing::PrivateBus bus(home.dir() / "bus", home.serviceDir(), home.env());
    const std::map<std::string, std::string> onBus{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
    const std::filesystem::path errors = home.dir() / "stderr.txt";
    const pid_t server = home.start({}, onBus, errors);
    QDBusConnection client = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client");
    EXPECT_TRUE(test::waitServerName(client, true));
    ::kill(server, SIGTERM);
    int status = 0;
    if (!brenmo::testing::waitProcessEnd(server, brenmo::testing::kEventWait))
        ::kill(server, SIGKILL);
    ASSERT_EQ(::waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string said = fileText(errors);
    EXPECT_NE(said.find("Не удалось прочитать " + ini.string() + ": " + std::strerror(ELOOP)), std::string::npos) << said;
    std::error_code notALink;
    EXPECT_EQ(std::filesystem::read_symlink(ini, notALink), ini.filename()) << notALink.message();
    QDBusConnection::disconnectFromBus("client");
}
