// The frequency/pulse module driver: slots, the exact writes of a start, the status read with
// pulse trains that run out, and the failures that must reach the waiting caller.

#include "bench/modules/gix.h"
#include "tests/bench/modules/driver_fixture.h"

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::floats;
using testing_support::ints;
using Strings = std::vector<std::string>;

namespace {

// Plays both ends of the exchange with the frequency/pulse driver: a test calls the driver,
// collects the requests it sent with takeRequests, and feeds the module's replies back through the
// manager with answer. The driver's signals arrive with those replies, are recorded as text in
// events and are compared together with the driver's state. takeRequests empties the recording, so
// a test keeps the returned list when it needs to answer a request later or out of order. SetUp
// discards whatever binding and slot requests left behind, so a test sees only its own traffic.
class GIXTest : public testing_support::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        gix.SetMBManager(manager.get());
        gix.SetMBAddress(5);
        // The slots come from the manager, so it has to be bound before this call. Address 5 is
        // the one the joint start later expects to find on the manager.
        gix.RequestQID();
        record(&gix, &TGIX::OnReadStatus, "OnReadStatus");
        record(&gix, &TGIX::OnChangeMode, "OnChangeMode");
        record(&gix, &TGIX::OnChangeDeviceLoad, "OnChangeDeviceLoad");
        record(&gix, &TGIX::OnStart, "OnStart");
        record(&gix, &TGIX::OnStop, "OnStop");
        record(&gix, &TGIX::OnFailure, "OnFailure");
        rec->calls.clear();
        events.clear();
    }

    // A status read answered with OUTPUTS (6 bytes), COUNTS (8 u32) and FREQS (4 floats).
    void status(Variant outputs, Variant counts, Variant freqs, std::array<int, 3> results = {0, 0, 0})
    {
        // One status read is three requests, answered here in the order they were sent. ASSERT_EQ
        // leaves only this helper when the count is wrong, so the calling test still goes on to
        // its own checks.
        gix.ReadStatus();
        const Strings reads = takeRequests();
        ASSERT_EQ(reads.size(), 3u);
        answer(reads[0], outputs, results[0]);
        answer(reads[1], counts, results[1]);
        answer(reads[2], freqs, results[2]);
    }

    TGIX gix;
};

TEST_F(GIXTest, TakesThirtyTwoSlotsAndNewOnesAfterARelease)
{
    // 32 fits five channel indices with five slots of their own, 25, plus the seven shared slots 5
    // to 11.
    EXPECT_EQ(manager->SlotCount() - TModBusManager::kReservedSlots, 32);
    // Slots 5-11 are one slot for every channel index.
    EXPECT_EQ(gix.GetQIDArray(0, 9), gix.GetQIDArray(4, 9));
    EXPECT_NE(gix.GetQIDArray(0, 1), gix.GetQIDArray(1, 1));
    gix.RequestQID(); // held already: nothing more
    EXPECT_EQ(manager->SlotCount() - TModBusManager::kReservedSlots, 32);
    // The release leaves no free slots behind in the manager, and the next request brings the
    // count back to 32 rather than adding a second set to the first.
    gix.ReleaseQID();
    EXPECT_EQ(manager->FreeSlots(), 0);
    gix.RequestQID();
    EXPECT_EQ(manager->SlotCount() - TModBusManager::kReservedSlots, 32);
    EXPECT_EQ(errorOf([&] { gix.GetQIDArray(5, 0); }), "TGIX.GetQIDArray wrong AIndex");
    EXPECT_EQ(errorOf([&] { gix.SetQIDArray(0, 12, 1); }), "TGIX.SetQIDArray wrong AIndex");
}

TEST_F(GIXTest, ValuesAreCheckedBeforeTheIndex)
{
    struct Case {
        std::function<void()> call;
        std::string error;
    };
    // The order matters: 3000 follows 0.001 at index 0, and the refused calls after it must leave
    // that value in place for the check below the loop. Index 9 with 3000.0001 is wrong twice and
    // reports the value, which shows that the value is tested first. NaN has to fail the range
    // test too, and an empty text means the call raised nothing.
    const std::vector<Case> cases{
        {[&] { gix.SetFrequency(0, 0.001); }, ""},
        {[&] { gix.SetFrequency(0, 3000); }, ""},
        {[&] { gix.SetFrequency(1, 3000.0001); }, "TGIX.SetFrequency - Value out of range"},
        {[&] { gix.SetFrequency(9, 3000.0001); }, "TGIX.SetFrequency - Value out of range"},
        {[&] { gix.SetFrequency(1, std::nan("")); }, "TGIX.SetFrequency - Value out of range"},
        {[&] { gix.SetFrequency(5, 50); }, "TGIX.SetFrequency wrong AIndex"},
        {[&] { gix.SetImpNum(2, 1000000); }, ""},
        {[&] { gix.SetImpNum(2, 0); }, "TGIX.SetImpNum wrong Value"},
        {[&] { gix.SetImpNum(5, 10); }, "TGIX.SetImpNum wrong AIndex"},
        {[&] { gix.GetStarted(5); }, "TGIX.GetStarted wrong AIndex"},
        {[&] { gix.SetStarted(5, true); }, "TGIX.GetStarted wrong AIndex"},
        {[&] { gix.GetFreqRegAddress(5); }, "TGIX.GetFreqRegAddress wrong AIndex"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.call), c.error);
    EXPECT_EQ(gix.GetFrequency(4), 3000); // index 0 stored for every channel
}

TEST_F(GIXTest, JointStartIsOneWriteOfFourFloatsAndStartsEveryChannel)
{
    // Index 0 stands for all four channels, so a single frequency of 50 goes out four times in one
    // write. The started flags are checked only after the answer, for index 0 as well as for
    // channels 1 to 4.
    gix.SetFrequency(0, 50);
    gix.SetStarted(0, true);
    const Strings writes = takeRequests();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(shape(writes[0]), "WriteHoldRegs 49152 8204:50; 50; 50; 50");
    EXPECT_EQ(manager->DeviceAddress(), 5);
    answer(writes[0]);
    EXPECT_EQ(events, Strings{"OnStart 0"});
    for (int index = 0; index <= 4; ++index)
        EXPECT_TRUE(gix.GetStarted(index)) << index;
}

TEST_F(GIXTest, PulseStartRunsOnlyWhenBothWritesSucceeded)
{
    // Pulse mode must be in force first, since it is what makes a start send two writes, the
    // frequency and then the pulse count. Channel 3's frequency register follows from two
    // registers per float: 49152 + 2 * 2 = 49156.
    gix.SetMode(1);
    answer(takeRequests().at(0));
    events.clear();
    gix.SetFrequency(3, 10);
    gix.SetImpNum(3, 25);

    gix.SetStarted(3, true);
    Strings writes = takeRequests();
    EXPECT_EQ(std::vector<std::string>({shape(writes.at(0)), shape(writes.at(1))}),
              (Strings{"WriteHoldRegs 49156 4:10", "WriteHoldRegs 32774 19:25"}));
    // One successful answer is only half of the start, so no signal may come until the pulse count
    // is confirmed as well.
    answer(writes[0]);
    EXPECT_TRUE(events.empty());
    answer(writes[1]);
    EXPECT_EQ(events, Strings{"OnStart 3"});
    EXPECT_TRUE(gix.GetStarted(3));

    // A pulse count the module never took leaves the channel stopped and says why.
    events.clear();
    // Channel 3 still counts as started from the first half of the test, so the failed second
    // write has to clear that flag and not merely avoid setting it.
    gix.SetStarted(3, true);
    writes = takeRequests();
    answer(writes.at(0));
    answer(writes.at(1), Variant::null(), 1);
    EXPECT_EQ(events, Strings{"OnFailure 3 ГИХ - не удалось запустить канал 3: Прибор не отвечает"});
    EXPECT_FALSE(gix.GetStarted(3));
    EXPECT_FALSE(gix.ErrorText().isEmpty());
}

TEST_F(GIXTest, StopWritesOneAndAFailedStopChangesNothing)
{
    gix.SetFrequency(0, 50);
    gix.SetStarted(0, true);
    answer(takeRequests().at(0));
    events.clear();

    // A stop writes 1, not 0, and the joint form sends four ones from register 9. When the module
    // does not answer, the channels must go on counting as started, because nothing confirmed that
    // they stopped.
    gix.SetStarted(0, false);
    Strings writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 9 8204:1; 1; 1; 1");
    answer(writes[0], Variant::null(), 1);
    EXPECT_EQ(events, Strings{"OnFailure 0 ГИХ - не удалось остановить все каналы: Прибор не отвечает"});
    EXPECT_TRUE(gix.GetStarted(0));

    events.clear();
    // Channel 2's stop register is one past channel 1's, 9 + 1 = 10. Only this channel's flag
    // drops; index 0 reads as started while at least one channel is running.
    gix.SetStarted(2, false);
    writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 10 17:1");
    answer(writes[0]);
    EXPECT_EQ(events, Strings{"OnStop 2"});
    EXPECT_FALSE(gix.GetStarted(2));
    EXPECT_TRUE(gix.GetStarted(0)); // channels 1, 3, 4 still run
}

TEST_F(GIXTest, StatusStopsARunOutPulseTrainAndHalvesTheCounters)
{
    gix.SetMode(1);
    answer(takeRequests().at(0));
    gix.SetFrequency(2, 5);
    gix.SetImpNum(2, 10);
    gix.SetStarted(2, true);
    for (const std::string& w : takeRequests())
        answer(w);
    events.clear();

    // Channel 2's counter is 0; channel 1 counts 7 (4 pulses left), channel 3 counts 5 (2 left).
    status(ints({0, 1, 0, 0, 0, 1}, true), ints({10, 10, 10, 10, 7, 0, 5, 20}), floats({5, 5, 5, 5}));
    // The stop is reported before the status itself, so a listener to OnReadStatus already sees
    // channel 2 as stopped.
    EXPECT_EQ(events, (Strings{"OnStop 2", "OnReadStatus"}));
    EXPECT_FALSE(gix.GetStarted(2));
    EXPECT_FALSE(gix.GetStarted(0)); // it was the last running channel
    // The counter is halved to get the pulses left, and a half goes to the even neighbour: 7 gives
    // 3.5 and becomes 4, while 5 gives 2.5 and becomes 2. The pulses done are the set count of 10
    // less that, so 6 and 8; the counter 20 leaves 10 and gives 0.
    EXPECT_EQ(gix.GetImpCnt(1), 10 - 4);
    EXPECT_EQ(gix.GetImpCnt(3), 10 - 2);
    EXPECT_EQ(gix.GetImpCnt(4), 10 - 10);
    EXPECT_EQ(gix.OutputState(2), 1);
    EXPECT_EQ(gix.Mode(), 1);
}

TEST_F(GIXTest, AnyFailedStatusPartFailsTheRead)
{
    // Each of the three parts fails in turn while the other two succeed. Exactly one OnFailure and
    // no OnReadStatus may result, wherever the bad answer falls, and the read must be closed
    // afterwards or the next round could not begin.
    for (int failed = 0; failed < 3; ++failed) {
        events.clear();
        std::array<int, 3> results{0, 0, 0};
        results[std::size_t(failed)] = 1;
        status(ints({0, 0, 0, 0, 0, 0}, true), ints({0, 0, 0, 0, 0, 0, 0, 0}), floats({1, 2, 3, 4}), results);
        EXPECT_EQ(events, Strings{"OnFailure 0 ГИХ - не удалось прочитать состояние: Прибор не отвечает"}) << failed;
        EXPECT_FALSE(gix.StatusReadOpen());
    }
    events.clear();
    status(ints({0, 0, 0, 0, 1, 0}, true), ints({0, 0, 0, 0, 0, 0, 0, 0}), floats({1, 2, 3, 4}));
    EXPECT_EQ(events, Strings{"OnReadStatus"});
    // The fifth output byte is the load and the sixth the mode, after the states of the four
    // channels. The fourth float is channel 4's frequency.
    EXPECT_EQ(gix.DeviceLoad(), 1);
    EXPECT_FLOAT_EQ(float(gix.GetFrequency(4)), 4.0f);
}

// The one-second poll's status read, sent before the operator chose a mode or load, is
// answered after the write went out: the value being written stays the driver's.
TEST_F(GIXTest, AStatusReadInFlightKeepsTheModeAndLoadBeingWritten)
{
    gix.ReadStatus();
    const Strings reads = takeRequests();
    // Both writes go out while the three status answers are still owed, and those answers then
    // carry 0 for mode and load. Taking them over would undo the operator's choice on screen just
    // before the module confirms it.
    gix.SetMode(1);
    gix.SetDeviceLoad(1);
    const Strings writes = takeRequests();
    ASSERT_EQ(writes.size(), 2u);
    answer(reads.at(0), ints({0, 0, 0, 0, 0, 0}, true));
    answer(reads.at(1), ints({0, 0, 0, 0, 0, 0, 0, 0}));
    answer(reads.at(2), floats({0, 0, 0, 0}));
    answer(writes[0]);
    answer(writes[1]);
    EXPECT_EQ(events, (Strings{"OnReadStatus", "OnChangeMode", "OnChangeDeviceLoad"}));
    EXPECT_EQ(gix.Mode(), 1);
    EXPECT_EQ(gix.DeviceLoad(), 1);

    // Once written, the module's word counts again.
    status(ints({0, 0, 0, 0, 0, 0}, true), ints({0, 0, 0, 0, 0, 0, 0, 0}), floats({0, 0, 0, 0}));
    EXPECT_EQ(gix.Mode(), 0);
    EXPECT_EQ(gix.DeviceLoad(), 0);
}

TEST_F(GIXTest, ModeAndLoadNeedAManagerAndTheirFailuresAreReported)
{
    TGIX unbound;
    EXPECT_EQ(errorOf([&] { unbound.SetMode(1); }), "TGIX.SetMode MBManager = nil");
    EXPECT_EQ(errorOf([&] { unbound.SetDeviceLoad(1); }), "TGIX.SetDeviceLoad MBManager = nil");
    unbound.Start(1); // without a manager: nothing, no error
    unbound.ReadStatus();

    gix.SetMode(1);
    Strings writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 8 17:1");
    answer(writes[0], Variant::null(), 1);
    gix.SetDeviceLoad(1);
    writes = takeRequests();
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 7 17:1");
    answer(writes[0], Variant::null(), 1);
    // Both writes fail with the same result, yet only the load's text ends with the reason. Both
    // failures use index 0, since neither belongs to a channel.
    EXPECT_EQ(events, (Strings{"OnFailure 0 ГИХ - не удалось установить режим",
                               "OnFailure 0 ГИХ - не удалось установить нагрузку: Прибор не отвечает"}));
}

TEST_F(GIXTest, AFailureNobodyListensToIsShown)
{
    // Nothing is connected to this driver's OnFailure, so the text must end up in a message box,
    // which the fixture's guard collects instead of opening.
    TGIX lonely;
    lonely.SetMBManager(manager.get());
    lonely.RequestQID();
    rec->calls.clear();
    lonely.SetMode(0);
    answer(takeRequests().at(0), Variant::null(), 2);
    ASSERT_EQ(guard.dialogs.boxes().size(), 1u);
    EXPECT_EQ(guard.dialogs.boxes().front().text.toStdString(), "ГИХ - не удалось установить режим");
}

TEST_F(GIXTest, AStrayAnswerSetsTheManagersErrorText)
{
    // The negated number belongs to no slot the driver holds. The result passed is 0, so the error
    // comes from the slot number and not from a failed exchange, and the driver must stay silent.
    manager->MBCMExchange(-gix.GetQIDArray(0, 5), 5, 3, Variant::null(), 0);
    EXPECT_EQ(manager->ErrorText().toStdString(), "Отправлен неверный QID.");
    EXPECT_TRUE(events.empty());
}

} // namespace
