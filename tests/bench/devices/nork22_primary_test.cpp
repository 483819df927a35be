// The 022 primary board on a recording fake of the server's client: system commands, the
// parameter kinds 6-11 and their events, the flow-direction and global-error bytes, and the
// reset that sends nothing.

#include "bench/core/message_pump.h"
#include "bench/devices/nork22_primary.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// The base SetUp has to run first, because open() and bind() work on what ModelTest prepares. The
// tests then compare the whole list of recorded events, so an extra event fails them as surely as
// a missing one.
class Nork22PrimaryTest : public testing_support::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 4, 4);
        // Command completion is recorded in the same list as the parameter events. That is how
        // SetOperatingMode below can be seen to raise both, and in which order.
        model->OnCommandDone = [this](TNORKBase&, int) { seen("CommandDone"); };
    }

    int value(TRegField field, int index = 1) const
    {
        return int(manager->Registers().GetValue(reg(field, index)).asInteger());
    }
    // Puts a value straight into the register store, as if the board had already reported it.
    // Nothing is sent, so getters can be tested without a request and an answer.
    void set(TRegField field, int index, const Variant& v) { manager->Registers().SetValue(reg(field, index), -1, v); }

    // Members of this class are destroyed before those of ModelTest, so the model goes away while
    // the manager it registered with still exists.
    std::shared_ptr<TNORK22Primary> model = std::make_shared<TNORK22Primary>();
    testing_support::WaitGuard guard;
};

} // namespace

TEST_F(Nork22PrimaryTest, SystemCommandsWriteTheirCodeThroughTheBoardsOwnTransaction)
{
    // The position in this array is the argument of SystemCommand and the element is the code
    // stored in the register: argument 2, for example, must give 32.
    const int codes[] = {128, 4, 32, 64};
    for (std::uint8_t asc = 0; asc < 4; ++asc) {
        EXPECT_TRUE(model->SystemCommand(asc));
        EXPECT_EQ(value(TRegField::SysCommandReg), codes[asc]);
        // Checked before answerAll(), while the request is still pending: each command must send
        // one write to address 3 and nothing else.
        EXPECT_EQ(addresses(), (std::vector<std::string>{"W0x3"}));
        answerAll();
        EXPECT_EQ(events, (std::vector<std::string>{"CommandDone"})) << int(asc);
        // Events pile up across loop steps, so without this the second step would see two
        // CommandDone entries.
        events.clear();
    }
    const TTransactionItem& run = manager->Transactions().Item(model->Trans(TTransField::SysCommandTr).First);
    EXPECT_EQ(run.Name.toStdString(), "Запись сисмной команды");

    // 4 is the first argument without a code. The refusal must come before the register is
    // touched: it still holds 64 from the last good command, and nothing has been sent.
    EXPECT_EQ(errorOf([&] { model->SystemCommand(4); }), "TNORKPrimary.SystemCommand - ASC - ?");
    EXPECT_EQ(value(TRegField::SysCommandReg), 64);
    EXPECT_TRUE(requests().empty());
}

TEST_F(Nork22PrimaryTest, ParameterKindsRunTheirTransactionAndRaiseOnlyTheirEvent)
{
    // Each row gives a call, the requests it must send and the events that must follow. Reference
    // resistances lie 10 addresses apart: channel 2 is at 0x4014, so channel 6 is at 0x4014 + 4 *
    // 10 = 0x403c. SetOperatingMode is the row with two events, because it finishes both as a
    // command and as a write of kind 24.
    expectRuns({
        {[&] { return model->ReadParam(10, 2); }, {"R0x4014"}, {"ParamRead 10"}},
        {[&] { return model->WriteParam(10, 6); }, {"W0x403c"}, {"ParamWritten 10"}},
        {[&] { return model->ReadParam(6, 3); }, {"R0x8006", "R0x401b"}, {"ParamRead 6"}},
        {[&] { return model->ReadParam(7, 5); }, {"R0x2"}, {"ParamRead 7"}},
        {[&] { return model->ReadParam(8, 1); }, {"R0x5"}, {"ParamRead 8"}},
        {[&] { return model->ReadParam(9, 1); }, {"R0x6"}, {"ParamRead 9"}},
        {[&] { return model->WriteParam(8, 1); }, {"W0x5"}, {"ParamWritten 8"}},
        {[&] { return model->WriteParam(9, 1); }, {"W0x6"}, {"ParamWritten 9"}},
        {[&] { return model->ReadParam(11, 1); }, {"R0x0"}, {"ParamRead 11"}},
        {[&] { return model->ReadParam(24, 1); }, {"R0x4"}, {"ParamRead 24"}},
        {[&] { return model->SetOperatingMode(4); }, {"W0x4"}, {"CommandDone", "ParamWritten 24"}},
        {[&] { return model->ReadParam(0, 1); }, {"R0x8000", "R0x8002"}, {"ParamRead 0"}},
        {[&] { return model->ReadStatus(5, 2); }, {"R0xc050", "R0xc014", "R0xc016"}, {"StatusRead 5"}},
        {[&] { return model->ReadStatus(4, 1); }, {"R0xc00e", "R0xc04a"}, {"StatusRead 4"}},
    });
    EXPECT_EQ(value(TRegField::ModeReg), 4);
    // Channels run from 1 to 6, so 7 and 0 are the nearest wrong values on either side. Kind 10
    // with channel 6 was accepted in the table above.
    EXPECT_EQ(errorOf([&] { model->ReadParam(10, 7); }), "TNORK22Primary.ReadParam wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->ReadParam(6, 0); }), "TNORK22Primary.ReadParam wrong AIndex");
}

TEST_F(Nork22PrimaryTest, NeighbouringGroupsDoNotShareEvents)
{
    // The pulse-input reads follow the flow reads and precede the pressure starts: each
    // finished transaction raises the event of its own group only.
    for (int ch = 1; ch <= 6; ++ch) {
        // Each run is answered before the next starts, so the three events arrive in call order.
        // Channels 1 and 6 matter most: there the last copy of one group borders on the first copy
        // of the next, and a range that is off by one would report the wrong kind.
        model->ReadParam(6, ch);
        answerAll();
        model->StartPressure(ch);
        answerAll();
        model->ReadStatus(5, ch);
        answerAll();
        EXPECT_EQ(events, (std::vector<std::string>{"ParamRead 6", "VerifyStarted 6", "StatusRead 5"})) << ch;
        events.clear();
    }
}

TEST_F(Nork22PrimaryTest, ReferenceResistanceIsSentAsSet)
{
    // The setter changes the stored value and sends nothing by itself; the write comes with
    // WriteParam(10, 2).
    model->SetRefResistance(2, 500);
    EXPECT_EQ(value(TRegField::RefResistanceReg, 2), 500);
    model->WriteParam(10, 2);
    // 16404 is 0x4014, the address that ReadParam(10, 2) reads, and 500 goes out without scaling.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              fmt::format("WriteHoldRegs {} 0 16404 18:500", reg(TRegField::RefResistanceReg, 2))}));
    // An index past the last channel is caught here as an empty register, so the message differs
    // from the "wrong AIndex" of ReadParam.
    EXPECT_EQ(errorOf([&] { model->SetRefResistance(7, 1); }), "Пустой регистр TNORK22Primary.SetRefResistance");
}

TEST_F(Nork22PrimaryTest, ResetSendsNothingAndEndsARunningDeviceWait)
{
    EXPECT_FALSE(model->Reset()); // nobody waits: harmless
    // The second Reset is queued and gets its turn while WaitForAnswer below is running. The
    // lambda captures by reference, which works because the wait ends inside this same scope.
    testing_support::after(0, [&] { EXPECT_FALSE(model->Reset()); });
    WaitForAnswer(wfDevice);
    // If the guard had fired, the wait would have been ended by it and not by Reset, and the test
    // would prove nothing.
    EXPECT_FALSE(guard.fired());
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Nork22PrimaryTest, FlowDirectionAndGlobalErrorBits)
{
    struct Stream {
        int byte;
        int index;
        bool changed;
    };
    // Indexes 1, 2 and 3 answer to the values 1, 2 and 4, so byte 3 gives false for index 3: the
    // index is a position, not the number to compare with. Index 0 answers true on a zero byte.
    for (const Stream s : {Stream{4, 3, true}, {3, 3, false}, {1, 1, true}, {2, 1, false}, {2, 2, true}, {0, 0, true}}) {
        set(TRegField::FlowDirectionReg, 1, Variant::i4(s.byte));
        EXPECT_EQ(model->GetStreamChanged(s.index), s.changed) << s.byte << " " << s.index;
    }
    // Accepted indexes are 0 to 3. Both neighbours are refused, and the message carries the index
    // that was passed.
    EXPECT_EQ(errorOf([&] { model->GetStreamChanged(4); }), "TNORK20m.GetStreamChanged AIndex = 4");
    EXPECT_EQ(errorOf([&] { model->GetStreamChanged(-1); }), "TNORK20m.GetStreamChanged AIndex = -1");

    struct Global {
        int byte;
        bool error;
    };
    // The flag is the bit of value 4. 0x0C still counts as an error although another bit is set,
    // and 0x03 does not, so comparing the whole byte would be wrong.
    for (const Global g : {Global{0x04, true}, {0x0C, true}, {0x03, false}, {0x00, false}}) {
        set(TRegField::GlobalErrorReg, 1, Variant::i4(g.byte));
        EXPECT_EQ(model->HasGlobalError(), g.error) << g.byte;
    }
}

TEST_F(Nork22PrimaryTest, ChannelValuesAndTheirIndexMessages)
{
    set(TRegField::VolumeReg, 2, Variant::ui4(40));
    set(TRegField::VolumeFracReg, 2, Variant::r8(0.25));
    // The volume is the sum of two registers, a whole part and a fraction: 40 + 0.25 = 40.25.
    EXPECT_DOUBLE_EQ(model->GetVolume(2), 40.25);
    set(TRegField::FreqReg, 6, Variant::r8(12.5));
    EXPECT_DOUBLE_EQ(model->GetFreq(6), 12.5);
    set(TRegField::ResistanceReg, 3, Variant::r8(500.004));
    EXPECT_DOUBLE_EQ(model->GetR(3), 500.004);
    set(TRegField::PulseCountReg, 6, Variant::ui4(4000));
    EXPECT_EQ(model->GetImpCounter(6), 4000);
    model->SetTMul(1, 1.5);
    EXPECT_DOUBLE_EQ(model->GetTMul(1), 1.5);
    // The 020's bit codecs work on the board's words.
    EXPECT_EQ(model->GetSensor(1), 2);
    // This test has set neither the sensor nor the pressure code, so the values come from the
    // state the model has after bind().
    EXPECT_EQ(model->GetMaxPress(1), 6);
    model->SetMaxCur(1, 2);
    EXPECT_EQ(model->GetMaxCur(1), 2);

    // The class name at the start of each message differs from accessor to accessor and is
    // compared too, so moving a check to another class changes the expected text here. The rows
    // with channel 1 test the value instead of the index.
    const std::pair<std::function<void()>, const char*> errors[] = {
        {[&] { model->GetVolume(7); }, "TNORK22Primary.GetVolume wrong AIndex"},
        {[&] { model->GetFreq(0); }, "TNORK22Primary.GetFreq wrong AIndex"},
        {[&] { model->GetTMul(7); }, "TNORK20m.GetTMul wrong AIndex"},
        {[&] { model->SetTMul(0, 1); }, "TNORK20m.SetTMul wrong AIndex"},
        {[&] { model->GetPAdd(7); }, "TNORK.GetPAdd wrong AIndex"},
        {[&] { model->SetMaxCur(7, 1); }, "TNORK20mProv.SetMaxCur wrong AIndex"},
        {[&] { model->SetMaxCur(1, 3); }, "TNORK20mProv.SetMaxCur - wrong AValue"},
        {[&] { model->GetMaxPress(7); }, "TNORK20mProv.GetMaxPress wrong AIndex"},
        {[&] { model->SetMaxPress(7, 1); }, "TNORK22Primary.SetMaxPress wrong AIndex"},
        {[&] { model->GetMinCur(0); }, "TNORK20mProv.GetMinCur wrong AIndex"},
        {[&] { model->SetMinCur(7, 0); }, "TNORK20mProv.SetMinCur wrong AIndex"},
        {[&] { model->SetMinCur(1, 2); }, "TNORK20mProv.SetMinCur - wrong AValue"},
    };
    for (const auto& [fn, text] : errors)
        EXPECT_EQ(errorOf(fn), text);
    // The refused SetMaxCur(1, 3) must leave the earlier 2 in place. No accessor in this test may
    // have sent a request.
    EXPECT_EQ(model->GetMaxCur(1), 2);
    EXPECT_TRUE(requests().empty());
}
