// The Modbus manager on a recording fake of the server's client: opening, the manager's own
// requests and their answers, module slots, closed links and a vanished server.

#include "bench/comm/bus_client_support.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::ModBusManagerTest;

namespace {

// Exercises the Modbus manager from both sides: the tests make requests and compare rec->calls,
// then play the server by calling MBCMExchange with an answer or by raising client->events_. The
// identifier decides where an answer goes: 0 for the manager's own name and address requests, a
// positive one for a register, a negated slot number for a module. Module is a minimal receiver
// for the last kind; it writes its answers down and leaves taking and returning slots to the test.
// The later tests close the line or lose the server during a wait and check whether the wait ends.
class Module : public TZEB {
public:
    std::vector<std::string> answers;
    void ProcessAnswer(int index, const Variant& value, int result) override
    {
        answers.push_back(fmt::format("{} {} {}", index, value.toText(), result));
    }
    void RequestQID() override {}
    void ReleaseQID() override {}
};

} // namespace

TEST(MBResultText, TextsOfTheResultCodes)
{
    // 0 and 17 are the ends of the range that has texts; -1 and 18, one step outside on either
    // side, give an empty string and no error.
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "Успешно"}, {1, "Прибор не отвечает"}, {8, "Прибор занят"},
                 {11, "Недопустимый адрес данных"}, {17, "Ошибка в представлении вещественного числа"},
                 {18, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(MBResultText(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST_F(ModBusManagerTest, ConnectSetsTheLineInOrderAndReportsTheStateOnce)
{
    manager->SetComPort(QStringLiteral("/dev/pts/3"));
    manager->SetComSpeed(9600);
    manager->Connect();
    // Port and speed come from the setters above; the values from LinkType to InterByte are the
    // manager's own. The request to open is last, so the line is not opened half configured.
    const std::vector<std::string> expected = {"ComPort /dev/pts/3", "ComSpeed 9600", "LinkType 1", "Mode 0",
                                               "Parity 2", "Retries 10", "AnswerDelay 2000", "InterByte 10",
                                               "Connected true"};
    EXPECT_EQ(rec->calls, expected);
    // True as soon as Connect returns: this manager goes by the result of the open call, whereas
    // the BitBus one waits for the server's report.
    EXPECT_TRUE(manager->Connected());
    EXPECT_EQ(events, std::vector<std::string>{"OnChangeConnected true"});

    // The server's own reports of the changes arrive later and are no news.
    manager->SetConnected(false);
    // If this stale true were believed, the manager would announce true and then false again, four
    // events in place of two.
    client->events_.changeConnected(true);
    client->events_.changeConnected(false);
    EXPECT_EQ(events, (std::vector<std::string>{"OnChangeConnected true", "OnChangeConnected false"}));
    EXPECT_FALSE(manager->Connected());
    EXPECT_EQ(rec->created, 1);
}

TEST_F(ModBusManagerTest, FailedOpeningIsReportedWithTheServersReason)
{
    rec->openResult = false;
    rec->openFailure = QStringLiteral("cannot open /dev/ttyS1: Permission denied");
    QString reasonOnEvent;
    // Reads the reason from inside the signal's handler: ConnectError must be filled in before
    // OnChangeConnected is sent, or a handler that displays it would have nothing to display.
    QObject::connect(manager.get(), &TModBusManager::OnChangeConnected,
                     [&] { reasonOnEvent = manager->ConnectError(); });
    manager->Connect();
    EXPECT_EQ(events, std::vector<std::string>{"OnChangeConnected false"});
    EXPECT_FALSE(manager->Connected());
    EXPECT_EQ(reasonOnEvent, rec->openFailure);

    // openFailure stays set, so the empty reason after this opening shows that the manager dropped
    // the old one.
    rec->openResult = true;
    manager->Connect();
    EXPECT_TRUE(manager->Connected());
    EXPECT_EQ(manager->ConnectError(), "");
}

TEST_F(ModBusManagerTest, RequestsOnAClosedLinkRaise)
{
    Variant type = Variant::i4(18);
    // The same requests run in two states, first with no client and then with a client whose
    // opening failed, and each state has its own text.
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"GetDeviceName", [&] { manager->GetDeviceName({"1"}); }},
        {"SetAddress", [&] { manager->SetAddress(5, 1); }},
        {"WriteZEBRegs", [&] { manager->WriteZEBRegs(2, 0, 1, Variant::ui2(1)); }},
        {"ReadZEBRegs", [&] { manager->ReadZEBRegs(2, 0, 1, type, 1); }},
        {"ReadIndexArchive", [&] { manager->ReadIndexArchive(0, 1, 2, 0, type); }},
        {"ReadDeviceStatus", [&] { manager->ReadDeviceStatus(1); }},
    };
    for (const auto& [name, request] : requests)
        EXPECT_EQ(errorOf(request), "Установите соединение.") << name;

    rec->openResult = false;
    manager->SetComPort(QStringLiteral("COM2"));
    manager->Connect();
    // Forgets the calls of the failed opening. The record must then stay empty, so a refused
    // request does not even get as far as selecting an address.
    rec->calls.clear();
    for (const auto& [name, request] : requests)
        EXPECT_EQ(errorOf(request), "COM2 - закрыт") << name;
    EXPECT_TRUE(rec->calls.empty());
}

TEST_F(ModBusManagerTest, DeviceNameSearchAsksEveryAddressAndAnnouncesEachAnswer)
{
    open();
    // Blanks around an address are dropped. The three requests share identifier 0, so their
    // answers are told apart by the address each one brings.
    manager->GetDeviceName({"1", " 2 ", "3"});
    const std::vector<std::string> expected = {"DeviceAddres 1", "GetDeviceName 0", "DeviceAddres 2",
                                               "GetDeviceName 0", "DeviceAddres 3", "GetDeviceName 0"};
    EXPECT_EQ(rec->calls, expected);

    manager->MBCMExchange(0, 1, 17, Variant::str("ЗЕБ-417 v2.1"), 0);
    // A device that does not answer is announced as well, with the error text in place of its
    // name.
    manager->MBCMExchange(0, 3, 17, Variant(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"OnGetDeviceName 1 ЗЕБ-417 v2.1",
                                                "OnGetDeviceName 3 Прибор не отвечает"}));
    // The log holds the latest answer alone: address, identifier, result text and, after a
    // failure, an empty data entry.
    EXPECT_EQ(manager->Log(), (QStringList{"3", "0", "Прибор не отвечает", ""}));

    // An address that is no number stops the search before anything is sent.
    rec->calls.clear();
    // The whole list is converted first: 4 is a good address, yet nothing is sent for it.
    EXPECT_NE(errorOf([&] { manager->GetDeviceName({"4", "x"}); }), "");
    EXPECT_TRUE(rec->calls.empty());
}

TEST_F(ModBusManagerTest, AddressChangeSendsTheNewAddressToTheOldOne)
{
    open();
    // 0 and 248 lie just outside the range; 256 and -1 would turn into 0 and 255 if they were cut
    // to a byte before the check.
    for (int bad : {0, 248, 256, -1})
        EXPECT_NE(errorOf([&] { manager->SetAddress(bad, 1); }).find("1-247"), std::string::npos) << bad;
    EXPECT_TRUE(rec->calls.empty());
    // The new address comes first and the present one second: the device is addressed as 12 and is
    // sent the byte 247, recorded as type 17 and value.
    manager->SetAddress(247, 12);
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"DeviceAddres 12", "WriteHoldRegs 0 0 0 17:247"}));
    // Name and address requests share identifier 0, and the third argument separates their
    // answers: 16 leads to OnSetAddress, 17 in the search test to OnGetDeviceName.
    manager->MBCMExchange(0, 12, 16, Variant(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"OnSetAddress 0 0"});
}

TEST_F(ModBusManagerTest, SerialNumberAnswerIsAnnouncedWhenSuccessful)
{
    open();
    manager->MBCMExchange(manager->ZavodNumberID(), 5, 3, Variant::ui4(123456), 0);
    // A failed serial number is logged but not announced, unlike a failed name, so a caller cannot
    // count on one signal for each request.
    manager->MBCMExchange(manager->ZavodNumberID(), 5, 3, Variant(), 2);
    EXPECT_EQ(events, std::vector<std::string>{"OnGetZavodNumber 5 123456"});
    EXPECT_EQ(manager->Log(), (QStringList{"5", "1", "Ошибка контрольной суммы", ""}));
}

TEST_F(ModBusManagerTest, ModuleSlotsAreHandedOutReusedAndGivenBack)
{
    open();
    Module a, b, c;
    // Slots 0 and 1 are taken from the start. The loop then gives the same module 24 more, 3 to
    // 26, which makes the table 27 long.
    EXPECT_EQ(manager->AddZEB(&a), 2);
    for (int i = 0; i < 24; ++i)
        manager->AddZEB(&a);
    EXPECT_EQ(manager->SlotCount(), 27);
    EXPECT_EQ(manager->AddZEB(&b), 27);
    EXPECT_EQ(manager->AddZEB(&c), 28);

    // The hole at 27 cannot be cut off while c sits behind it at 28, so it is kept as free and
    // handed out next.
    manager->RemoveZEB(&b); // a hole in the middle
    EXPECT_EQ(manager->FreeSlots(), 1);
    EXPECT_EQ(manager->AddZEB(&b), 27);
    // One call gives back the module's 25 slots, 2 to 26. The table keeps its length because b and
    // c still occupy its end.
    manager->RemoveZEB(&a);
    EXPECT_EQ(manager->SlotCount(), 29);
    EXPECT_EQ(manager->AddZEB(&b), 2); // lowest free first

    // b holds 2 and 27 by now. Once c has left 28 as well, the free slots reach the end and are
    // cut off, back to the first two entries.
    manager->RemoveZEB(&b);
    manager->RemoveZEB(&c);
    EXPECT_EQ(manager->SlotCount(), 2);
    EXPECT_EQ(manager->FreeSlots(), 0);
}

TEST_F(ModBusManagerTest, ModuleAnswersReachTheirModuleAndTheLog)
{
    open();
    auto module = std::make_unique<Module>();
    module->SetMBManager(manager.get());
    const int slot = manager->AddZEB(module.get());
    manager->ReadZEBRegs(slot, 0, 8, Variant::i4(4), 2);
    // The slot goes out negated, which keeps module requests apart from registers with their
    // positive identifiers. 3:4 is the Variant passed as the type, an i4 holding 4.
    EXPECT_EQ(rec->calls.back(), "ReadHoldRegs -2 0 8 3:4 2");

    manager->MBCMExchange(-slot, 3, 3, Variant::array({Variant::r4(1.5f), Variant::ui2(7)}), 0);
    ASSERT_EQ(module->answers.size(), 1u);
    // The log shows the slot without the minus sign, while OnExchange passes the identifier as it
    // came.
    EXPECT_EQ(manager->Log()[1], QStringLiteral("2"));
    EXPECT_EQ(manager->Log()[3], QStringLiteral(" (чтение) %1; 7; ").arg(FloatToStrFixed(1.5, 6)));
    EXPECT_EQ(events.back(), "OnExchange -2 0 ");

    // A slot at or beyond the end of the table is ignored; a freed module gets nothing.
    events.clear();
    // With one module the table has 3 entries, so -3 names the first slot past its end.
    manager->MBCMExchange(-manager->SlotCount(), 3, 3, Variant::ui2(1), 0);
    EXPECT_TRUE(events.empty());
    // Module has no destructor of its own: TZEB gives the slot back when the object dies, so no
    // answer can be passed to a dead module.
    module.reset();
    EXPECT_EQ(manager->SlotCount(), 2);
}

TEST_F(ModBusManagerTest, ArchiveReadTurnsWordAdjustingOffAroundTheRequest)
{
    open();
    manager->ReadIndexArchive(0, 1, 25, 0, Variant::array({Variant::ui1(17), Variant::ui1(17)}));
    ASSERT_EQ(rec->calls.size(), 3u);
    // Adjusting has to be on again after the request, or later requests would run with it off.
    EXPECT_EQ(rec->calls[0], "AdjustToWord false");
    // rfind from position 0 can match at the start alone, so this is a prefix test and the array's
    // text is left unchecked.
    EXPECT_EQ(rec->calls[1].rfind("ReadIndexArch 0 1 25 0 ", 0), 0u);
    EXPECT_EQ(rec->calls[2], "AdjustToWord true");
}

TEST_F(ModBusManagerTest, VanishedServerEndsTheWaitsAndClosesTheLink)
{
    testing_support::WaitGuard guard;
    open();
    const int id = manager->Registers().AddInputWord(QStringLiteral("T"), 1, Variant::i4(0), Variant::i4(1));
    manager->Registers().Read(id);
    // Scheduled ahead of the wait so that it runs inside it. The manager gives up its client here,
    // so client must not be used again until the next Connect.
    testing_support::after(10, [&] { client->events_.lost(kServerLostText); });
    std::string error;
    try {
        WaitForAnswer(wfDevice);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, kServerLostText.toStdString());
    EXPECT_FALSE(guard.fired());
    EXPECT_FALSE(manager->Connected());
    EXPECT_EQ(events, std::vector<std::string>{"OnChangeConnected false"});
    // With the client gone, a register and the manager's own requests refuse in different words.
    EXPECT_EQ(errorOf([&] { manager->Registers().Read(id); }), "TRegisters.Read MBManager = nil");
    EXPECT_EQ(errorOf([&] { manager->GetDeviceName({"1"}); }), "Установите соединение.");

    // The next opening makes a new client.
    manager->Connect();
    EXPECT_EQ(rec->created, 2);
    EXPECT_TRUE(manager->Connected());
}

// A line that closes while a request is owed its answer ends the wait with the link's name:
// the answer can no longer come. Closed by the operator or lost by the server alike.
class LineClosingTest : public ModBusManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LineClosingTest, ClosingTheLineUnderARequestEndsTheWaitNamingTheLink)
{
    const bool byOperator = GetParam();
    testing_support::WaitGuard guard;
    open();
    const int id = manager->Registers().AddInputWord(QStringLiteral("T"), 1, Variant::i4(0), Variant::i4(1));
    // Left unanswered, so the line owes an answer when it closes.
    manager->Registers().Read(id);
    testing_support::after(10, [&] {
        if (byOperator)
            manager->DisconnectEndingWaits();
        else
            client->events_.changeConnected(false);
    });
    EXPECT_EQ(errorOf([] { WaitForAnswer(wfDevice); }), "Связь COM5 закрыта");
    EXPECT_FALSE(guard.fired());
    EXPECT_FALSE(manager->Connected());
}

// Bool() runs the test with false, the server's case, and with true, the operator's.
INSTANTIATE_TEST_SUITE_P(OperatorOrServer, LineClosingTest, ::testing::Bool());

// Only the operator's close of a line that still owes an answer ends the waits: a line closed
// after every answer came, or closed by the program itself (a wizard reopening it), leaves a
// running wait alone.
TEST_F(ModBusManagerTest, OtherClosingsLeaveTheWaitsAlone)
{
    // Each row breaks one half of the rule: the first closes as the operator with nothing owed,
    // the second owes an answer but closes through SetConnected.
    const std::vector<std::pair<const char*, bool>> closings = {{"answered, operator", true}, {"owed, program", false}};
    for (const auto& [name, answered] : closings) {
        SCOPED_TRACE(name);
        testing_support::WaitGuard guard;
        open();
        const int id = manager->Registers().AddInputWord(QStringLiteral("T"), 1, Variant::i4(0), Variant::i4(1));
        manager->Registers().Read(id);
        if (answered)
            manager->MBCMExchange(id, 1, 4, Variant::ui2(5), 0);
        bool closed = false;
        // answered is a structured binding, which a C++17 lambda cannot capture directly, hence
        // the copy. The references to locals rely on the wait below lasting until this has run.
        testing_support::after(10, [&, answered = answered] {
            if (answered)
                manager->DisconnectEndingWaits();
            else
                manager->SetConnected(false);
            // Set after the close, so the wait is still running while the line goes down; a close
            // that ended waits would make errorOf return a text.
            closed = true;
        });
        EXPECT_EQ(errorOf([&] { WaitUntil([&] { return closed; }); }), "");
        EXPECT_FALSE(guard.fired());
    }
}
