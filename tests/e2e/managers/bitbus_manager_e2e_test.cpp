// The BitBus manager against BrenmoSrv (started by the bus) and the simulator's BitBus device:
// the name and serial number of a search, parameter reads and writes in a transaction, with the
// Cyrillic texts intact both ways.

#include "bench/comm/bitbus_manager.h"
#include "bench/core/message_pump.h"
#include "managers_e2e.h"
#include "tests/support/test_waits.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// Parameters 79:0 and 80:0 hold what the name and serial number searches must bring back; 100:0
// and 48:1 are the text and the float that the transactions use.
const char* kBench = R"(
line bb1 bitbus 19200
device 1 bitbus
  param 79:0 = "НОРК-010м ёжик"
  param 80:0 = 123456
  param 100:0 = "Ёлка"
  param 48:1 = 2.50
)";

// Keeps the manager's calls in order of arrival, so one comparison checks both the results and
// their sequence.
class Model final : public IModBusManagerAnswer {
public:
    std::vector<std::string> calls;
    void AnswerData(int, const Variant&, int) override {}
    void ActionDone(int qid, int result, const QString&) override
    {
        calls.push_back(fmt::format("ActionDone {} {}", qid, result));
    }
    // Lowering the flag ends the test's WaitForAnswer(wfDevice); the call is recorded first, so
    // the list is complete when the wait returns.
    void TransactionDone(int id) override
    {
        calls.push_back(fmt::format("TransactionDone {}", id));
        LowerWaitFlag(wfDevice);
    }
};

} // namespace

TEST(BitBusManagerE2E, SearchReadsAndWritesWithCyrillicTextsIntact)
{
    // Declared before the manager, so it is destroyed after it: the manager goes while the bus
    // connection its client was made on still exists.
    test::ManagerWorld world(kBench);
    TBitBusManager manager(nullptr, [&] { return NewBBComBusClient(*world.connection); });
    std::vector<std::string> found;
    QObject::connect(&manager, &TBitBusManager::OnGetDeviceName, [&](const QString& a, const QString& n) {
        found.push_back(a.toStdString() + " " + n.toStdString());
    });
    QObject::connect(&manager, &TBitBusManager::OnGetZavodNumber, [&](const QString& a, const QString& n) {
        found.push_back(a.toStdString() + " " + n.toStdString());
    });
    manager.SetComPort(world.port("bb1"));
    manager.SetComSpeed(19200);
    manager.SetRetries(1);
    manager.SetBefore(brenmo::testing::kSimAnswerMs);
    manager.SetConnected(true);
    // The searches below need an open link; if it never opens, the world's watchdog raises
    // UserAbort.
    WaitUntil([&] { return manager.Connected(); });

    manager.GetDeviceName({"1"});
    manager.GetZavodNumber({"1"});
    // Both answers arrive as signals while this pumps, and their order in the list must be that of
    // the two requests.
    WaitUntil([&] { return found.size() == 2; });
    EXPECT_EQ(found, (std::vector<std::string>{"0 НОРК-010м ёжик", "1 123456"}));

    auto model = std::make_shared<Model>();
    manager.SetAnswer(model);
    TBBRegisters& regs = manager.Registers();
    const int text = regs.AddString(QStringLiteral("Текст"), 100, 100, Variant::str(""), 1);
    // The local value starts at 0, so the 2.5 expected below has to come from the device.
    const int real = regs.AddFloatArray(QStringLiteral("Коэффициент %d"), 48, 48, 1, Variant::r8(0), 1);
    TBBTransactItem& read = manager.Transactions().AddTransaction(QStringLiteral("Чтение"));
    read.Actions.AddAction(text, akRead);
    read.Actions.AddAction(real, akRead);
    manager.Transactions().Execute(read.ID);
    WaitForAnswer(wfDevice);
    EXPECT_EQ(regs.GetValue(text).asString(), "Ёлка");
    EXPECT_DOUBLE_EQ(regs.GetValue(real).asDouble(), 2.5);

    regs.SetValue(text, -1, Variant::str("Ёж и ёлка"));
    TBBTransactItem& write = manager.Transactions().AddTransaction(QStringLiteral("Запись"));
    write.Actions.AddAction(text, akWrite);
    write.Actions.AddAction(text, akRead);
    // Drops the read transaction's calls, leaving three for the write: one ActionDone for each of
    // its two actions, both with the same register id, then TransactionDone.
    model->calls.clear();
    manager.Transactions().Execute(write.ID);
    WaitForAnswer(wfDevice);
    EXPECT_EQ(model->calls, (std::vector<std::string>{fmt::format("ActionDone {} 0", text),
                                                       fmt::format("ActionDone {} 0", text),
                                                       fmt::format("TransactionDone {}", write.ID)}));
    // The transaction's second action read the register again after the write, so this checks the
    // text after its way to the device and back.
    EXPECT_EQ(regs.GetValue(text).asString(), "Ёж и ёлка");
    // Looks only at the start of the simulator's reply: "ok" must stand at position 0, and the
    // value after it is not compared.
    EXPECT_EQ(world.sim.command("param 1 100:0").rfind("ok", 0), 0u);
    EXPECT_FALSE(world.fired);
}
