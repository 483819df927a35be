// The BitBus manager on a recording fake of the server's client: parameter codes, the bytes of
// reads and writes, DOS 866 texts both ways, answers and transaction counting, closed links.

#include "bench/comm/bitbus_manager.h"
#include "bench/comm/bus_client_support.h"
#include "bench/core/message_pump.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::FakeBBComClient;
using testing_support::Recording;
using testing_support::RecordingListener;

namespace {

// Drives a BitBus manager against a fake client and checks both directions: the calls sent down,
// kept in rec, and the signals and listener calls that come up, kept in events and listener. The
// factory given to the manager stores a plain pointer in client, so a test can play the server by
// raising client->events_ or by calling BBCMExchange with an answer. Opening takes two steps,
// Connect and then the server's report of true; open() does both and clears rec and events, so
// expectations start from the test's own first request.
class BitBusManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::ensureApp();
        // The manager owns the fake it gets here. The pointer kept in client is refilled each time
        // the factory runs and is good for raising events only while the manager still holds that
        // fake.
        manager = std::make_unique<TBitBusManager>(nullptr, [this] {
            auto c = std::make_unique<FakeBBComClient>(rec);
            client = c.get();
            return c;
        });
        QObject::connect(manager.get(), &TBitBusManager::OnChangeConnected,
                         [this](bool c) { events.push_back(fmt::format("OnChangeConnected {}", c)); });
        QObject::connect(manager.get(), &TBitBusManager::OnExchange, [this](int qid, int result, const QString&) {
            events.push_back(fmt::format("OnExchange {} {}", qid, result));
        });
        QObject::connect(manager.get(), &TBitBusManager::OnTransact,
                         [this](int id) { events.push_back(fmt::format("OnTransact {}", id)); });
        QObject::connect(manager.get(), &TBitBusManager::OnGetDeviceName, [this](const QString& a, const QString& n) {
            events.push_back(fmt::format("OnGetDeviceName {} {}", a.toStdString(), n.toStdString()));
        });
        QObject::connect(manager.get(), &TBitBusManager::OnGetZavodNumber, [this](const QString& a, const QString& n) {
            events.push_back(fmt::format("OnGetZavodNumber {} {}", a.toStdString(), n.toStdString()));
        });
        manager->SetAnswer(listener);
    }

    void open()
    {
        manager->SetComPort(QStringLiteral("COM2"));
        manager->Connect();
        // Connect alone leaves Connected() false; without this report a request would raise "COM2
        // - закрыт".
        client->events_.changeConnected(true);
        rec->calls.clear();
        events.clear();
    }

    static Variant bytes(std::initializer_list<std::uint8_t> b) { return Variant::bytes(std::vector<std::uint8_t>(b)); }

    // Shared with the fake, so the recorded calls outlive a client that the manager drops.
    std::shared_ptr<Recording> rec = std::make_shared<Recording>();
    FakeBBComClient* client = nullptr;
    std::unique_ptr<TBitBusManager> manager;
    std::vector<std::string> events;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

} // namespace

TEST(BBCodeFromIndex, MapsByParameterAddress)
{
    // The code depends on index and address together: index 1 gives 1 at address 246, 4 at 174 and
    // -1 at 80. -1 is an ordinary result meaning no code, not an error, and index -1 is accepted
    // too, giving 0 at address 100.
    const struct {
        int index, addr, code;
    } cases[] = {{1, 246, 1}, {3, 250, 0},  {5, 247, 4},  {2, 48, 0},   {4, 245, 4},  {1, 174, 4},
                 {5, 175, 0}, {3, 54, -1},  {4, 73, 2},   {3, 216, -1}, {4, 7, 4},    {-1, 159, -1},
                 {6, 100, 0}, {2, 182, 0},  {-1, 100, 0}, {1, 80, -1},  {9, 80, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TBBRegisters::CodeFromIndex(c.index, c.addr), c.code) << c.index << " " << c.addr;
    // Index 6 is refused at address 54 although it gives 0 at address 100 above, so the index
    // alone does not decide whether the call raises.
    for (int bad : {0, 6, -2})
        EXPECT_EQ(errorOf([&] { TBBRegisters::CodeFromIndex(bad, 54); }), "TRegisters. CodeFromIndex - AIndex - ?");
}

TEST_F(BitBusManagerTest, RequestBytesOfReadsAndWrites)
{
    TBBRegisters& regs = manager->Registers();
    const int word159 = regs.FAdd(QStringLiteral("W"), Variant::i4(5), vtWord, 3, 158, 159, 1); // code 2
    const int text100 = regs.AddString(QStringLiteral("T"), 99, 100, Variant::str("AB"), 1);        // code 0
    const int cyr = regs.AddString(QStringLiteral("C"), 99, 100, Variant::str("Ёж"), 1);
    const int word216 = regs.FAdd(QStringLiteral("S"), Variant::i4(3), vtWord, 4, 216, 216, 1); // code 4
    // The second address is 0, and the write then starts with the first one, 40.
    const int real = regs.AddFloat(QStringLiteral("R"), 40, 0, Variant::r8(1.5), 1);           // no code
    // A read is the address and the code, or 0 where there is no code. A write is the address, the
    // code if there is one, the value and two zero bytes. Code 4 differs: the value shares the
    // code's byte, 4 * 16 + 3 = 67, and three zeros follow. "Ёж" takes one byte a letter in DOS
    // 866, F0 and A6.
    const struct {
        int id;
        std::vector<std::uint8_t> read, write;
    } cases[] = {
        {manager->ZavodNumberID(), {80, 0}, {81, 48, 0, 0}},
        {word159, {158, 2}, {159, 2, 5, 0, 0}},
        {text100, {99, 0}, {100, 0, 65, 66, 0, 0}},
        {cyr, {99, 0}, {100, 0, 0xF0, 0xA6, 0, 0}},
        {word216, {216, 4}, {216, 4 * 16 + 3, 0, 0, 0}},
        {real, {40, 0}, {40, '1', '.', '5', '0', 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(regs.ReadBytes(c.id), c.read);
        EXPECT_EQ(regs.WriteBytes(c.id), c.write);
    }
    // 300 does not fit the single byte this register's value takes. SetValue still stores it; the
    // range is checked when the bytes are built, so the error comes from WriteBytes.
    regs.SetValue(word159, -1, Variant::i4(300));
    EXPECT_NE(errorOf([&] { regs.WriteBytes(word159); }).find("вне диапазона"), std::string::npos);
}

TEST_F(BitBusManagerTest, ValuesAreTextWithAPoint)
{
    TBBRegisters& regs = manager->Registers();
    // A float given at adding is kept with two decimals, one set later with six (0.125 becomes
    // 0.125000), so code that compares Value texts must expect both forms.
    const int real = regs.AddFloat(QStringLiteral("R"), 40, 41, Variant::r8(2.5), 1);
    const int word = regs.AddWord(QStringLiteral("W"), 42, 43, Variant::r8(7.0), 1);
    EXPECT_EQ(regs.Item(real).Value, QStringLiteral("2.50"));
    EXPECT_EQ(regs.Item(word).Value, QStringLiteral("7"));
    regs.SetValue(real, -1, Variant::r8(0.125));
    EXPECT_EQ(regs.Item(real).Value, QStringLiteral("0.125000"));
    EXPECT_DOUBLE_EQ(regs.GetValue(real).asDouble(), 0.125);
    // Blanks around a number are tolerated when it is read back.
    regs.SetValue(word, -1, Variant::str(" 12 "));
    EXPECT_EQ(regs.GetValue(word).asInteger(), 12);
    EXPECT_EQ(errorOf([&] { regs.GetValue(99); }), "TRegisters. GetValue - 99");
}

TEST_F(BitBusManagerTest, ConnectSetsTheLineInOrderAndFollowsTheServersReport)
{
    manager->SetComPort(QStringLiteral("/dev/pts/4"));
    // The setters run in another order than the line receives the values: Before is set last and
    // sent ahead of Between. The request to open goes out after the settings, so the line opens
    // already configured.
    manager->SetComSpeed(19200);
    manager->SetRetries(1);
    manager->SetBetween(70);
    manager->SetBetweens(1);
    manager->SetBefore(1000);
    manager->Connect();
    const std::vector<std::string> expected = {"ComPort /dev/pts/4", "ComSpeed 19200", "LinkType 0", "Retries 1",
                                               "Before 1000",        "Between 70",     "Betweens 1", "Connected true"};
    EXPECT_EQ(rec->calls, expected);
    EXPECT_FALSE(manager->Connected()); // until the server says so
    client->events_.changeConnected(true);
    EXPECT_TRUE(manager->Connected());

    // Closing from this side drops the client and announces false without the server's report that
    // an opening waits for.
    manager->SetConnected(false);
    EXPECT_FALSE(manager->HasClient());
    EXPECT_EQ(events, (std::vector<std::string>{"OnChangeConnected true", "OnChangeConnected false"}));
}

TEST_F(BitBusManagerTest, OnlyTheReportOfAnOpenRequestTakesTheServersReason)
{
    // Stays set for the whole test, so the empty errors further down come from the manager
    // dropping its reason and not from the fake having none.
    rec->openFailure = QStringLiteral("/etc/passwd is not a serial device");
    manager->Connect();
    // While an open request is pending, false means that it failed. It is announced even though
    // the link was never open.
    client->events_.changeConnected(false);
    EXPECT_EQ(manager->ConnectError(), rec->openFailure);

    manager->Connect();
    client->events_.changeConnected(true);
    EXPECT_EQ(manager->ConnectError(), "");
    client->events_.changeConnected(false); // the line lost later: no failed open
    EXPECT_EQ(manager->ConnectError(), "");
    EXPECT_EQ(events, (std::vector<std::string>{"OnChangeConnected false", "OnChangeConnected true",
                                                "OnChangeConnected false"}));
}

TEST_F(BitBusManagerTest, RequestsOnAClosedLinkRaise)
{
    const int p = manager->Registers().AddWord(QStringLiteral("W"), 42, 43, Variant::i4(1), 1);
    // There are two closed states with two texts: without a client the user is told to connect,
    // and with a client whose opening is not confirmed the port is named.
    EXPECT_EQ(errorOf([&] { manager->GetDeviceName({"1"}); }), "Установите соединение.");
    EXPECT_EQ(errorOf([&] { manager->Registers().Read(p); }), "Установите соединение.");
    manager->SetComPort(QStringLiteral("COM2"));
    manager->Connect(); // not yet reported open
    rec->calls.clear();
    EXPECT_EQ(errorOf([&] { manager->Registers().Write(p); }), "COM2 - закрыт");
    EXPECT_EQ(errorOf([&] { manager->GetZavodNumber({"1"}); }), "COM2 - закрыт");
    EXPECT_TRUE(rec->calls.empty());
    // The identifier is checked before the link: 99 is reported as unknown although the line is
    // closed as well.
    EXPECT_EQ(errorOf([&] { manager->Registers().Read(99); }), "TRegisters. Read - 99");
}

TEST_F(BitBusManagerTest, SearchAsksForTheNameAndTheSerialNumber)
{
    open();
    manager->GetDeviceName({"1"});
    manager->GetZavodNumber({"1"});
    // The name request goes out under identifier 0 with no address call. The serial number is a
    // register, so its request selects an address first and carries the register's identifier, 1.
    const std::vector<std::string> expected = {"Exchange 0 0 bytes:79,0", "BBAddress 0", "Exchange 1 0 bytes:80,0"};
    EXPECT_EQ(rec->calls, expected);

    // "Прибор 1" in DOS 866, then a silent device.
    manager->BBCMExchange(0, bytes({0x8F, 0xE0, 0xA8, 0xA1, 0xAE, 0xE0, ' ', '1', 0}), 0);
    // A failed name request is announced too, with the error text in place of the name.
    manager->BBCMExchange(0, Variant(), 2);
    // These bytes have no closing zero; the text then runs to their end.
    manager->BBCMExchange(manager->ZavodNumberID(), bytes({'1', '2', '3'}), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnGetDeviceName 0 Прибор 1", "OnGetDeviceName 0 Ошибка связи",
                                                "OnGetZavodNumber 1 123"}));
}

TEST_F(BitBusManagerTest, AnswersAreStoredLoggedAndCountedForTheirRun)
{
    open();
    TBBRegisters& regs = manager->Registers();
    // Identifiers 0 and 1 are in use already, so the two registers get 2 and 3, the first numbers
    // in the Exchange calls below. The last argument is the device address sent ahead of each
    // request.
    const int name = regs.AddString(QStringLiteral("Имя"), 0x61, 0x62, Variant::str(""), 3);
    const int temp = regs.AddFloat(QStringLiteral("Т"), 0x30, 0, Variant::r8(0), 3);
    TBBTransactItem& x = manager->Transactions().AddTransaction(QStringLiteral("Параметры"));
    x.Actions.AddAction(name, akRead);
    x.Actions.AddAction(temp, akRead);
    // Both requests go out before any answer comes in, so the end of the run has to be found by
    // counting answers.
    manager->Transactions().Execute(x.ID);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"BBAddress 3", "Exchange 2 0 bytes:97,0", "BBAddress 3",
                                                    "Exchange 3 0 bytes:48,0"}));

    manager->BBCMExchange(name, bytes({' ', 0xA5, 0xF1, ' ', 0, 'x'}), 0); // " её ", its closing zero
    // The text stops at the first zero byte, which drops the x, and is then trimmed, leaving A5
    // F1.
    EXPECT_EQ(regs.Item(name).Value, QStringLiteral("её"));
    EXPECT_EQ(manager->Log(), (QStringList{"$61 / $62 (-1)", "Успешно", "Имя: её"}));
    // A failed answer leaves the stored 0.00 alone but still counts: it brings the second
    // ActionDone and, being the last one owed, TransactionDone.
    manager->BBCMExchange(temp, Variant(), 1);
    EXPECT_EQ(regs.Item(temp).Value, QStringLiteral("0.00"));
    // The log is rewritten for each answer, so entry 1 now holds this answer's result text.
    EXPECT_EQ(manager->Log()[1], QStringLiteral("Параметр отсутствует"));
    const std::vector<std::string> expected = {fmt::format("ActionDone {} 0 ", name),
                                               fmt::format("ActionDone {} 1 ", temp),
                                               fmt::format("TransactionDone {}", x.ID)};
    EXPECT_EQ(listener->events, expected);
    EXPECT_EQ(events.back(), fmt::format("OnTransact {}", x.ID));
    EXPECT_EQ(manager->TransLog()[3], QStringLiteral("Параметры - завершено"));

    // The placeholder runs nothing; an unknown QID is dropped.
    rec->calls.clear();
    // Running entry 0 returns quietly here, while the Modbus manager raises for it.
    manager->Transactions().Execute(0);
    EXPECT_TRUE(rec->calls.empty());
    EXPECT_NO_THROW(manager->BBCMExchange(77, Variant(), 0));
}

TEST_F(BitBusManagerTest, VanishedServerEndsTheWaits)
{
    testing_support::WaitGuard guard;
    open();
    // Scheduled before the wait so that it runs inside it. No request was sent, so a lost server
    // ends a wait even when no answer is owed.
    testing_support::after(10, [&] { client->events_.lost(kServerLostText); });
    EXPECT_EQ(errorOf([] { WaitForAnswer(wfDevice); }), kServerLostText.toStdString());
    EXPECT_FALSE(manager->Connected());
    EXPECT_FALSE(manager->HasClient());
}

// A line that closes while a request is owed its answer ends the wait with the link's name,
// closed by the operator or lost by the server alike.
TEST_F(BitBusManagerTest, ClosingTheLineUnderARequestEndsTheWaitNamingTheLink)
{
    // One manager serves both passes, so open() must also bring it back to a working line after
    // the first close.
    for (const bool byOperator : {true, false}) {
        SCOPED_TRACE(byOperator ? "operator" : "server");
        testing_support::WaitGuard guard;
        open();
        // Left unanswered on purpose: the line must owe an answer when it closes.
        manager->GetDeviceName({QStringLiteral("1")});
        testing_support::after(10, [&] {
            if (byOperator)
                manager->DisconnectEndingWaits();
            else
                client->events_.changeConnected(false);
        });
        EXPECT_EQ(errorOf([] { WaitForAnswer(wfDevice); }), "Связь COM2 закрыта");
        EXPECT_FALSE(guard.fired());
        EXPECT_FALSE(manager->Connected());
    }
}
