// The current module driver: slots, the writes and reads of one channel, the status, the
// range checks and the failures.

#include "bench/modules/gkx.h"
#include "tests/bench/modules/driver_fixture.h"

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;
using testing_support::floats;
using Strings = std::vector<std::string>;

namespace {

// Checks the current driver for three channels by sending its requests to a recording client and
// answering them by hand. A current is first stored with SetCurrent, then sent with WriteCurrent;
// readings travel the other way and replace the stored value when their answer arrives. Signals
// are collected as text in events, which SetUp empties last together with the recorded requests,
// so the checks cover only what a test itself caused.
class GKXTest : public testing_support::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        gkx.SetMBManager(manager.get());
        gkx.SetMBAddress(2);
        gkx.RequestQID();
        record(&gkx, &TGKX::OnReadStatus, "OnReadStatus");
        record(&gkx, &TGKX::OnWriteCurrent, "OnWriteCurrent");
        record(&gkx, &TGKX::OnReadCurrent, "OnReadCurrent");
        record(&gkx, &TGKX::OnFailure, "OnFailure");
        rec->calls.clear();
        events.clear();
    }

    TGKX gkx;
};

TEST_F(GKXTest, TakesEightSlots)
{
    // Here an index or slot outside the table gives -1 instead of raising an error, and index 0
    // has no slot 0 of its own. Slot 3 is shared between channels.
    EXPECT_EQ(manager->SlotCount() - TModBusManager::kReservedSlots, 8);
    EXPECT_EQ(gkx.GetQIDArray(0, 0), -1);
    EXPECT_EQ(gkx.GetQIDArray(1, 4), -1);
    EXPECT_EQ(gkx.GetQIDArray(1, 3), gkx.GetQIDArray(3, 3));
}

TEST_F(GKXTest, CurrentsAndTheirChecks)
{
    // Index 0 is only a way to store one value for all three channels. Reading it back gives -1,
    // as does a channel past the last.
    gkx.SetCurrent(0, 12);
    for (int channel = 1; channel <= 3; ++channel)
        EXPECT_EQ(gkx.GetCurrent(channel), 12);
    EXPECT_EQ(gkx.GetCurrent(0), -1);
    EXPECT_EQ(gkx.GetCurrent(4), -1);
    gkx.WriteCurrent(2);
    const Strings writes = takeRequests();
    // A float takes two registers, so channel 2 is written at 49152 + 2 * 1 = 49154.
    EXPECT_EQ(shape(writes.at(0)), "WriteHoldRegs 49154 4:12");
    EXPECT_EQ(manager->DeviceAddress(), 2);
    answer(writes[0]);
    EXPECT_EQ(events, Strings{"OnWriteCurrent 2"});

    // Both ends of the range, 0 and 20, are accepted. The error text prints the refused value in
    // scientific form with fourteen decimals, so 20.001 appears as 2.00010000000000E+001.
    EXPECT_EQ(errorOf([&] { gkx.SetCurrent(1, 20); }), "");
    EXPECT_EQ(errorOf([&] { gkx.SetCurrent(1, 0); }), "");
    EXPECT_EQ(errorOf([&] { gkx.SetCurrent(1, 20.001); }), "TGKX.SetCurrent - Value 2.00010000000000E+001");
    EXPECT_EQ(errorOf([&] { gkx.SetCurrent(1, -0.5); }), "TGKX.SetCurrent - Value -5.00000000000000E-001");
    EXPECT_EQ(errorOf([&] { gkx.SetCurrent(4, 5); }), "TGKX.SetCurrent - AIndex 4");
    EXPECT_EQ(errorOf([&] { gkx.WriteCurrent(0); }), "TGKX.WriteCurrent - AIndex 0");
}

TEST_F(GKXTest, StatusAndReads)
{
    gkx.ReadStatus();
    Strings reads = takeRequests();
    // The last number is how many values are asked for: three for the status, one for a single
    // channel.
    EXPECT_EQ(shape(reads.at(0)), "ReadHoldRegs 49152 3:4 3");
    answer(reads[0], floats({4, 12, 20}));
    EXPECT_EQ(events, Strings{"OnReadStatus"});
    EXPECT_EQ(gkx.GetCurrent(3), 20);

    events.clear();
    gkx.ReadCurrent(3);
    reads = takeRequests();
    EXPECT_EQ(shape(reads.at(0)), "ReadHoldRegs 49156 3:4 1");
    answer(reads[0], Variant::r4(7.5f));
    EXPECT_EQ(events, Strings{"OnReadCurrent 3"});
    // 7.5 is exact in a float, so comparing for equality holds after the conversion to double.
    EXPECT_EQ(gkx.GetCurrent(3), 7.5);

    // A current outside the module's range is no reading: the read fails with the value text.
    events.clear();
    // 25 lies above the limit of 20, so the answer is refused by the same check as an operator's
    // entry. Channel 1 keeps the 4 it got from the status read.
    gkx.ReadCurrent(1);
    answer(takeRequests().at(0), Variant::r4(25.0f));
    EXPECT_EQ(events, Strings{"OnFailure 1 TGKX.SetCurrent - Value 2.50000000000000E+001"});
    EXPECT_EQ(gkx.GetCurrent(1), 4);
}

// The status read of a page just shown is answered after the operator's write went out: the
// current being written stays the driver's; the other channels take the module's word.
TEST_F(GKXTest, AStatusReadInFlightKeepsTheCurrentBeingWritten)
{
    gkx.ReadStatus();
    const Strings reads = takeRequests();
    gkx.SetCurrent(2, 12);
    gkx.WriteCurrent(2);
    const Strings writes = takeRequests();
    // The 0 for channel 2 is a valid current, so it is the pending write, not the range check,
    // that keeps 12. Once the write is answered, the next status replaces it with 11.5.
    answer(reads.at(0), floats({4, 0, 20}));
    EXPECT_EQ(gkx.GetCurrent(2), 12);
    EXPECT_EQ(gkx.GetCurrent(3), 20);
    answer(writes.at(0));
    gkx.ReadStatus();
    answer(takeRequests().at(0), floats({4, 11.5, 20}));
    EXPECT_EQ(gkx.GetCurrent(2), 11.5);
}

TEST_F(GKXTest, FailedAnswersAreReported)
{
    gkx.WriteCurrent(1);
    answer(takeRequests().at(0), Variant::null(), 1);
    gkx.ReadCurrent(2);
    answer(takeRequests().at(0), Variant::null(), 1);
    gkx.ReadStatus();
    answer(takeRequests().at(0), Variant::null(), 1);
    // A channel's failure carries its number both as the signal's index and in the text; the
    // status failure uses index 0.
    EXPECT_EQ(events, (Strings{"OnFailure 1 ГКХ - не удалось задать ток канала 1: Прибор не отвечает",
                               "OnFailure 2 ГКХ - не удалось прочитать ток канала 2: Прибор не отвечает",
                               "OnFailure 0 ГКХ - не удалось прочитать состояние: Прибор не отвечает"}));
}

TEST_F(GKXTest, WithoutAManagerReadsSayWhy)
{
    TGKX unbound;
    unbound.WriteCurrent(1); // nothing
    unbound.ReadCurrent(1);
    unbound.ReadStatus();
    // Nothing listens to this driver's signals, so the two reads show their errors in boxes. The
    // write leaves none, which is why two are expected after three calls.
    ASSERT_EQ(guard.dialogs.boxes().size(), 2u);
    EXPECT_EQ(guard.dialogs.boxes()[0].text.toStdString(), "TGKX.ReadCurrent MBManager = nil");
    EXPECT_EQ(guard.dialogs.boxes()[1].text.toStdString(), "TGKX.ReadStatus MBManager = nil");
}

} // namespace
