// The Modbus manager as the bench uses it: BrenmoSrv (started by the bus), the simulator's
// devices on a pty, the answers handled on the main thread while a step waits.

#include "bench/comm/bus_client_support.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "managers_e2e.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line bus1 rtu 19200
device 1 name="ЗЕБ-417 модуль v2.1"
  holding 0 = 0 0 0 0 0 235 7 0 0 0
device 2
  holding 0..9 = 0
  fault silence
device 3 name="Прибор 3"
  holding 0..9 = 0
device 4
  holding 0..9 = 4
)";

// What a device model does with the manager's calls: keeps them and ends the step's wait when
// a transaction is done.
class Model final : public IModBusManagerAnswer {
public:
    std::vector<std::string> calls;
    void AnswerData(int, const Variant&, int) override {}
    void ActionDone(int qid, int result, const QString& transName) override
    {
        calls.push_back(fmt::format("ActionDone {} {} {}", qid, result, transName.toStdString()));
    }
    void TransactionDone(int id) override
    {
        calls.push_back(fmt::format("TransactionDone {}", id));
        LowerWaitFlag(wfDevice);
    }
};

class ModBusManagerE2E : public ::testing::Test {
protected:
    ModBusManagerE2E()
        : manager(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        QObject::connect(&manager, &TModBusManager::OnChangeConnected, [this](bool c) { states.push_back(c); });
        QObject::connect(&manager, &TModBusManager::OnGetDeviceName, [this](const QString& a, const QString& n) {
            names.push_back(a.toStdString() + " " + n.toStdString());
        });
        manager.SetComPort(world.port("bus1"));
        manager.SetComSpeed(19200);
        manager.SetRetries(1);
        manager.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
    }

    // Waits as a step does: pumping until COND holds.
    void waitUntil(const std::function<bool()>& cond)
    {
        WaitUntil(cond);
        EXPECT_FALSE(world.fired);
    }

    test::ManagerWorld world{kBench};
    TModBusManager manager;
    std::vector<bool> states;
    std::vector<std::string> names;
    std::shared_ptr<Model> model = std::make_shared<Model>();
};

} // namespace

TEST_F(ModBusManagerE2E, ConnectsSearchesAndRunsTransactions)
{
    manager.SetConnected(true);
    EXPECT_TRUE(manager.Connected());
    EXPECT_EQ(states, std::vector<bool>{true});

    // A name search: the silent address answers with the result text.
    manager.GetDeviceName({"1", "2", "3"});
    waitUntil([&] { return names.size() == 3; });
    EXPECT_EQ(names, (std::vector<std::string>{"1 ЗЕБ-417 модуль v2.1", "2 Прибор не отвечает", "3 Прибор 3"}));

    // A model binds itself and reads a register with the coefficient 0.1.
    manager.SetDeviceAddress(1);
    manager.SetAnswer(model);
    TRegisters& regs = manager.Registers();
    const int temp = regs.AddHoldWord(QStringLiteral("Температура"), 5, Variant::i4(0), Variant::r8(0.1));
    const int seven = regs.AddHoldWord(QStringLiteral("Семь"), 6, Variant::i4(0), Variant::i4(1));
    const int missing = regs.AddHoldWord(QStringLiteral("Нет такого"), 60, Variant::i4(0), Variant::i4(1));
    TTransactionItem& one = manager.Transactions().AddTransaction(QStringLiteral("Температура"));
    one.Actions.AddAction(temp, akRead);
    manager.Transactions().Execute(one.ID);
    WaitForAnswer(wfDevice);
    EXPECT_DOUBLE_EQ(regs.GetValue(temp).asDouble(), 23.5);
    EXPECT_EQ(manager.Log()[3], QStringLiteral("Температура (чтение): 235"));

    // Three actions, the second of which fails: three answers, one finished transaction.
    model->calls.clear();
    TTransactionItem& three = manager.Transactions().AddTransaction(QStringLiteral("Три"));
    three.Actions.AddAction(seven, akRead);
    three.Actions.AddAction(missing, akRead);
    three.Actions.AddAction(temp, akRead);
    manager.Transactions().Execute(three.ID);
    WaitForAnswer(wfDevice);
    const std::vector<std::string> expected = {
        fmt::format("ActionDone {} 0 Три", seven), fmt::format("ActionDone {} 11 Три", missing),
        fmt::format("ActionDone {} 0 Три", temp), fmt::format("TransactionDone {}", three.ID)};
    EXPECT_EQ(model->calls, expected);
    EXPECT_EQ(regs.GetValue(seven).asInteger(), 7);

    // A write sends the local value over the coefficient.
    regs.Write(temp, Variant::r8(12.5));
    TTransactionItem& write = manager.Transactions().AddTransaction(QStringLiteral("Запись"));
    write.Actions.AddAction(temp, akWrite);
    manager.Transactions().Execute(write.ID);
    WaitForAnswer(wfDevice);
    EXPECT_EQ(world.sim.command("get bus1:1 holding 5"), "ok 125");
    EXPECT_FALSE(world.fired);
}

TEST_F(ModBusManagerE2E, AddressChangeReachesTheDevice)
{
    manager.SetConnected(true);
    int answered = -1;
    QObject::connect(&manager, &TModBusManager::OnSetAddress, [&](int, int result, const QString&) {
        answered = result;
    });
    manager.SetAddress(9, 4);
    WaitForAnswer(wfManager);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(world.sim.command("get bus1:4 holding 0"), "ok 9");
    EXPECT_FALSE(world.fired);

    // Closing reports the closed link; requests then raise instead of waiting.
    manager.SetConnected(false);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_THROW(manager.GetDeviceName({"1"}), EZebError);
}

TEST_F(ModBusManagerE2E, VanishedServerEndsTheWaitWithAClearError)
{
    manager.SetAnswerDelay(5000); // the silent device keeps its request under way
    manager.SetConnected(true);
    manager.SetDeviceAddress(2);
    manager.SetAnswer(model);
    const int reg = manager.Registers().AddHoldWord(QStringLiteral("R"), 0, Variant::i4(0), Variant::i4(1));
    TTransactionItem& x = manager.Transactions().AddTransaction(QStringLiteral("X"));
    x.Actions.AddAction(reg, akRead);
    manager.Transactions().Execute(x.ID);
    const pid_t server = test::serverPid(*world.connection);
    ASSERT_GT(server, 0);
    QTimer::singleShot(50, [server] { ::kill(server, SIGKILL); });
    std::string error;
    try {
        WaitForAnswer(wfDevice);
    } catch (const EZebError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, kServerLostText.toStdString());
    EXPECT_FALSE(world.fired);
    EXPECT_FALSE(manager.Connected());
    EXPECT_THROW(manager.Registers().Read(reg), EZebError);
}
