// Runs of transactions through the Modbus manager on a recording fake: the requests a run
// queues, and how the answers the test plays back are stored, logged and counted.

#include "bench/comm/registers.h"
#include "bench/core/message_pump.h"
#include "bench/core/text_routines.h"
#include "tests/bench/comm/manager_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::ModBusManagerTest;

namespace {

// Fixture with an opened manager bound to device 4 and three registers. The tests push requests
// through the manager, read them back from rec, play answers in by hand and compare the listener's
// events.
class TransactionsTest : public ModBusManagerTest {
protected:
    void SetUp() override
    {
        ModBusManagerTest::SetUp();
        open();
        bindModel(4);
        TRegisters& regs = manager->Registers();
        // The IDs returned here also serve as request identifiers in the queue and in the answers.
        // The last argument is the factor between the raw and the stored value: for temp, a raw
        // 235 becomes 23.5.
        setpoint = regs.AddHoldWord(QStringLiteral("Уставка"), 10, Variant::i4(12), Variant::i4(1));
        temp = regs.AddInputWord(QStringLiteral("Температура"), 20, Variant::i4(0), Variant::r8(0.1));
        flow = regs.AddInputSingle(QStringLiteral("Расход"), 30, Variant::i4(0), Variant::i4(1));
        // Setting up may leave calls of its own in the recording; clearing them last lets a test
        // compare the whole list with what it queued itself.
        rec->calls.clear();
    }

    // Builds a transaction whose actions keep the order of the list, and returns the ID that
    // Execute takes and that TransactionDone reports.
    int transaction(const char* name, std::initializer_list<std::pair<int, std::uint8_t>> actions)
    {
        TTransactionItem& x = manager->Transactions().AddTransaction(QString::fromUtf8(name));
        for (const auto& [reg, action] : actions)
            x.Actions.AddAction(reg, action);
        return x.ID;
    }

    // The server's answer to a register request.
    void answer(int qid, int fun, Variant value, int result = 0)
    {
        // The request is identified by the register's ID, not by the transaction, so the manager
        // itself has to work out which run an answer belongs to. A nonzero result plays a failed
        // exchange.
        manager->MBCMExchange(qid, 4, fun, value, result);
    }

    // Counts events that begin with the prefix: rfind with position 0 can match only at the start,
    // and each comparison adds 0 or 1. The count covers the whole test so far, not just the latest
    // run.
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& e : listener->events)
            n += e.rfind(prefix, 0) == 0;
        return n;
    }

    int setpoint = 0, temp = 0, flow = 0;
};

} // namespace

TEST_F(TransactionsTest, RunQueuesItsActionsInOrderAndFinishesOnceAllAreAnswered)
{
    const int x = transaction("Запись и чтение", {{setpoint, akWrite}, {temp, akRead}});
    manager->Transactions().Execute(x);
    // Each action queues two calls, the device address and then the request. The write carries 12,
    // the value setpoint was created with.
    const std::vector<std::string> queued = {
        "DeviceAddres 4", fmt::format("WriteHoldRegs {} 0 10 18:12", setpoint),
        "DeviceAddres 4", fmt::format("ReadInputRegs {} 0 20 3:18 1", temp)};
    EXPECT_EQ(rec->calls, queued);

    answer(setpoint, 16, Variant::ui2(12));
    // One of two answers is in, so the run must still be open.
    EXPECT_EQ(count("TransactionDone"), 0);
    answer(temp, 4, Variant::ui2(235));
    // The closing event follows the last action's event; a listener can rely on having seen each
    // action of the run by then.
    const std::vector<std::string> expected = {
        fmt::format("ActionDone {} 0 Запись и чтение", setpoint),
        fmt::format("ActionDone {} 0 Запись и чтение", temp),
        fmt::format("TransactionDone {}", x)};
    EXPECT_EQ(listener->events, expected);
    EXPECT_EQ(events.back(), fmt::format("OnTransact {}", x));
    EXPECT_EQ(manager->TransLog(), (QStringList{"", "", "", "Запись и чтение - завершено"}));
}

TEST_F(TransactionsTest, ReadAnswerIsStoredScaledAndLoggedRaw)
{
    manager->Registers().Read(temp);
    // The value is stored as 235 × 0.1 = 23.5, but the log row keeps the 235 that came over the
    // line.
    answer(temp, 4, Variant::ui2(235));
    EXPECT_DOUBLE_EQ(manager->Registers().GetValue(temp).asDouble(), 23.5);
    EXPECT_EQ(manager->Log(), (QStringList{"4", "20", "Успешно", "Температура (чтение): 235"}));

    // A failed answer leaves the value; the row still shows it unscaled.
    manager->Registers().Read(temp);
    // The failed answer carries an empty Variant, so the 235 in the row can only come from the
    // stored 23.5, turned back into raw units.
    answer(temp, 4, Variant(), 1);
    EXPECT_DOUBLE_EQ(manager->Registers().GetValue(temp).asDouble(), 23.5);
    EXPECT_EQ(manager->Log(), (QStringList{"4", "20", "Прибор не отвечает", "Температура (чтение): 235"}));
    EXPECT_EQ(manager->LastResult(), 1);

    manager->Registers().Read(flow);
    answer(flow, 4, Variant::r4(2.5f));
    EXPECT_EQ(manager->Log()[3], QStringLiteral("Расход (чтение): %1").arg(FloatToStrFixed(2.5, 6)));
}

// The second field of ActionDone is the exchange result, here 0, 1, 0. A failure in the middle
// uses up its place in the count like a success; otherwise one silent register would keep the run
// open forever.
TEST_F(TransactionsTest, FailedActionStillCountsAndTheRunFinishesAfterTheLast)
{
    const int x = transaction("Три", {{setpoint, akRead}, {temp, akRead}, {flow, akRead}});
    manager->Transactions().Execute(x);
    answer(setpoint, 3, Variant::ui2(1));
    answer(temp, 4, Variant(), 1);
    answer(flow, 4, Variant::r4(1.0f));
    const std::vector<std::string> expected = {
        fmt::format("ActionDone {} 0 Три", setpoint), fmt::format("ActionDone {} 1 Три", temp),
        fmt::format("ActionDone {} 0 Три", flow), fmt::format("TransactionDone {}", x)};
    EXPECT_EQ(listener->events, expected);
}

// Both runs wait for temp under the same identifier, so its answers are dealt out in the order the
// runs were started: the first completes X, the second goes to Y.
TEST_F(TransactionsTest, TwoTransactionsSharingARegisterBothFinish)
{
    const int x = transaction("X", {{setpoint, akRead}, {temp, akRead}});
    const int y = transaction("Y", {{temp, akRead}});
    manager->Transactions().Execute(x);
    manager->Transactions().Execute(y);
    answer(setpoint, 3, Variant::ui2(1));
    answer(temp, 4, Variant::ui2(2));
    answer(temp, 4, Variant::ui2(3));
    const std::vector<std::string> expected = {
        fmt::format("ActionDone {} 0 X", setpoint), fmt::format("ActionDone {} 0 X", temp),
        fmt::format("TransactionDone {}", x), fmt::format("ActionDone {} 0 Y", temp),
        fmt::format("TransactionDone {}", y)};
    EXPECT_EQ(listener->events, expected);
}

TEST_F(TransactionsTest, AnswersOfAGivenUpRunDoNotCountForTheNext)
{
    const int x = transaction("X", {{temp, akRead}});
    // Run again before the first run's answer came (its wait was aborted): the late answer
    // belongs to the old run.
    manager->Transactions().Execute(x);
    // Two reads of temp are now owed, one per run. The first answer pays off the abandoned run and
    // finishes nothing; the second finishes the current one.
    manager->Transactions().Execute(x);
    answer(temp, 4, Variant::ui2(1));
    EXPECT_EQ(count("TransactionDone"), 0);
    answer(temp, 4, Variant::ui2(2));
    EXPECT_EQ(count("TransactionDone"), 1);

    // Cancelled requests are never answered: a run after FreeAllTasks waits only for its own.
    manager->Transactions().Execute(x);
    // Dropping the tasks must also drop the answers owed for them. If the old debt stayed, the
    // single answer below would be charged to it and the count would remain 1 instead of reaching
    // 2.
    manager->FreeAllTasks();
    manager->Transactions().Execute(x);
    answer(temp, 4, Variant::ui2(3));
    EXPECT_EQ(count("TransactionDone"), 2);
}

TEST_F(TransactionsTest, RunThatCouldNotQueueEverythingNeverFinishes)
{
    const int x = transaction("X", {{temp, akRead}, {setpoint, akWrite}});
    // 70000 does not fit a 16-bit register, whose largest value is 65535, so the write throws
    // after the read of temp has already been queued.
    manager->Registers().Item(setpoint).Value = Variant::i4(70000);
    EXPECT_NE(errorOf([&] { manager->Transactions().Execute(x); }), "");
    answer(temp, 4, Variant::ui2(1));
    EXPECT_EQ(count("TransactionDone"), 0);
    // The queued read is still reported as an action, although the run as a whole is never
    // announced as done.
    EXPECT_EQ(count("ActionDone"), 1);
}

TEST_F(TransactionsTest, HandlerNeverThrowsAndFailingListenersDoNotStopTheCount)
{
    // The listener now throws from its callbacks; the run must be counted to its end all the same,
    // which the OnTransact signal shows.
    listener->throwing = true;
    const int x = transaction("X", {{temp, akRead}});
    manager->Transactions().Execute(x);
    EXPECT_NO_THROW(answer(temp, 4, Variant::ui2(1)));
    EXPECT_EQ(events.back(), fmt::format("OnTransact {}", x));

    // An identifier beyond the collection is dropped.
    EXPECT_NO_THROW(answer(999, 3, Variant::ui2(1)));
    // The same demand for a slot on the signal: its exception must not leave MBCMExchange. No run
    // is waiting for temp at this point.
    QObject::connect(manager.get(), &TModBusManager::OnExchange, [](int, int, const QString&) {
        throw std::runtime_error("slot failed");
    });
    EXPECT_NO_THROW(answer(temp, 4, Variant::ui2(1)));
}

TEST_F(TransactionsTest, StatusReadLandsInItsRegisterAndLowersTheManagerFlag)
{
    const int status = manager->Registers().AddHoldByte(QStringLiteral("Статус прибора"), 0, Variant::i4(0),
                                                        Variant::i4(1));
    testing_support::WaitGuard guard;
    manager->ReadDeviceStatus(status);
    EXPECT_EQ(rec->calls.back(), fmt::format("ReadStatus {} 0", status));
    // The answer is posted to arrive while WaitForAnswer is waiting. The lambda holds status by
    // reference, which is fine because the wait ends before the test's locals go away.
    testing_support::after(0, [&] { answer(status, 7, Variant::ui1(0x41)); });
    WaitForAnswer(wfManager);
    EXPECT_EQ(manager->Registers().GetValue(status).asInteger(), 0x41);
    // An ID that names no register is refused with an exception, unlike an answer with an unknown
    // ID, which is dropped silently.
    EXPECT_EQ(errorOf([&] { manager->ReadDeviceStatus(999); }), "Пустой регистр TModBusManager.ReadDeviceStatus");
}
