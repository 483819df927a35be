// The 020 model on a recording fake of the server's client: the bit codecs of its point bytes,
// the start operations and what they send, and the events of its finished transactions.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/nork20.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// Binds the model as type 7, so the registers for resistance, current and the separate
// multiplicative corrections exist. Type 1 is covered by the last test, which builds its own
// manager.
class Nork20Test : public testing_support::ModelTest {
protected:
    // The base fixture is set up first, because open() and bind() work on what it provides. The
    // model already exists by then, as a member initialiser creates it.
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
        bind(*model, 7, 7);
    }

    // Reads what the manager holds for a point, counted from 1. It adds no request, so it can be
    // used freely before requests are counted.
    int value(TRegField field, int index = 1) const
    {
        return int(manager->Registers().GetValue(reg(field, index)).asInteger());
    }
    // Writes into the manager past the model's own setters, which lets a test place bytes that
    // those setters would never produce, such as 0xCA.
    void set(TRegField field, int index, const Variant& v) { manager->Registers().SetValue(reg(field, index), -1, v); }
    void setByte(TRegField field, int index, int v) { set(field, index, Variant::i4(v)); }

    std::shared_ptr<TNORK20> model = std::make_shared<TNORK20>();
    testing_support::WaitGuard guard;
};

} // namespace

// The sensor code sits in bits 0, 4 and 5 and the W100 choice in bits 1 and 2, so each setter has
// to keep the other's bits.
TEST_F(Nork20Test, SensorTypeByteDecodesAndEncodesTheSharedCodes)
{
    // The default from the map, untouched so far: bits 4 and 5 set with bit 0 clear decode as
    // sensor 2.
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), 0x32);
    EXPECT_EQ(model->GetSensor(2), 2);
    EXPECT_EQ(model->GetW100(2), 0);
    model->SetSensor(2, 3);
    // 0x32 becomes 0x13: bits 4 and 5 go from 11 to 01 and bit 0 is set, while bit 1 stays.
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), 0x13); // copper 50 Ohm, W100 bits kept
    model->SetW100(2, 0);
    // Only bit 2 is added to 0x13; the sensor bits are as SetSensor left them.
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2), 0x17);
    model->SetW100(2, 1);
    EXPECT_EQ(model->GetW100(2), 1);

    struct Case {
        int byte;
        int sensor;
    };
    // Combinations without a code of their own, 0x31 and 0x00 here, read as sensor 3, the same as
    // 0x11.
    for (const Case c : {Case{0x10, 0}, {0x20, 1}, {0x30, 2}, {0x11, 3}, {0x21, 4}, {0x31, 3}, {0x00, 3}}) {
        setByte(TRegField::SensorTypeReg, 1, c.byte);
        EXPECT_EQ(model->GetSensor(1), c.sensor) << c.byte;
    }
    // Bits 3, 6 and 7 are cleared by every write of the byte.
    setByte(TRegField::SensorTypeReg, 1, 0xCA);
    // 0xCA is 1100 1010: sensor 1 sets bit 5, the W100 bit 1 survives and bits 3, 6 and 7 go,
    // which leaves 0x22.
    model->SetSensor(1, 1);
    EXPECT_EQ(value(TRegField::SensorTypeReg, 1), 0x22);

    // Sensor 0 can be read from a byte, as 0x10 shows above, but cannot be set.
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 0); }), "TNORK20.SetSensor - wrong sen");
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 2); }), "TNORK20.SetW100 - wrong w_100");
    // Still the byte from before the two refused calls, so the value is checked before anything is
    // written.
    EXPECT_EQ(value(TRegField::SensorTypeReg, 1), 0x22);
    // Points run from 1 to 6; 7 and 0 are the nearest values outside on either side.
    EXPECT_EQ(errorOf([&] { model->SetSensor(7, 1); }), "TNORK20.SetSensor wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetW100(0); }), "TNORK20.GetW100 wrong AIndex");
}

TEST_F(Nork20Test, PressureTypeByteDecodesAndEncodesTheRangeCodes)
{
    // The default 0xA6 holds the pressure code 6 in its low four bits and both current choices in
    // the high four.
    EXPECT_EQ(model->GetMaxPress(1), 6);
    EXPECT_EQ(model->GetMinCur(1), 1);
    EXPECT_EQ(model->GetMaxCur(1), 1);
    // A low half of 15 is no valid pressure code and reads as 5; a high half of zero reads as 0
    // for both currents.
    setByte(TRegField::PressureTypeReg, 1, 0x0F);
    EXPECT_EQ(model->GetMaxPress(1), 5);
    EXPECT_EQ(model->GetMinCur(1), 0);
    EXPECT_EQ(model->GetMaxCur(1), 0);

    setByte(TRegField::PressureTypeReg, 2, 0);
    // Three setters in a row on one byte: each must keep what the earlier ones wrote, or the final
    // 0xDC would not come out. Its low half C is the 12, its high half D carries both currents.
    model->SetMaxCur(2, 2);
    model->SetMinCur(2, 0);
    model->SetMaxPress(2, 12);
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), 0xDC);
    EXPECT_EQ(model->GetMaxCur(2), 2);

    // A code above 12 would reach the current bits: refused, the byte untouched.
    EXPECT_EQ(errorOf([&] { model->SetMaxPress(2, 13); }), "TNORK20.SetMaxPress - wrong AValue");
    // The low half of 0xF6 is a valid 6, so this passes only if the whole value is checked before
    // any masking.
    EXPECT_EQ(errorOf([&] { model->SetMaxPress(2, 0xF6); }), "TNORK20.SetMaxPress - wrong AValue");
    EXPECT_EQ(value(TRegField::PressureTypeReg, 2), 0xDC);
    EXPECT_EQ(errorOf([&] { model->SetMaxCur(2, 3); }), "TNORK20.SetMaxCur - wrong AValue");
    // The two limits differ: 2 is accepted as the maximum current choice but refused as the
    // minimum.
    EXPECT_EQ(errorOf([&] { model->SetMinCur(2, 2); }), "TNORK20.SetMinCur - wrong AValue");
    EXPECT_EQ(errorOf([&] { model->SetMaxPress(7, 1); }), "TNORK20.SetMaxPress wrong AIndex");
}

TEST_F(Nork20Test, EnableSettersChangeOnlyTheirOwnInput)
{
    struct Case {
        std::function<void(bool)> set;
        std::function<bool()> get;
        // The input's bit in the enable byte; the three together make 0x15.
        int bit;
    };
    const Case cases[] = {
        {[&](bool v) { model->SetTCW(3, v); }, [&] { return model->GetTCW(3); }, 0x04},
        {[&](bool v) { model->SetEnabledV(3, v); }, [&] { return model->GetEnabledV(3); }, 0x10},
        {[&](bool v) { model->SetEnabledP(3, v); }, [&] { return model->GetEnabledP(3); }, 0x01},
    };
    for (const Case& c : cases) {
        // Starts with the other two inputs on, for example 0x11 when the bit is 0x04. A setter
        // that overwrote the whole byte would lose them and fail the comparison with 0x15.
        setByte(TRegField::EnableReg, 3, 0x15 & ~c.bit);
        c.set(true);
        EXPECT_EQ(value(TRegField::EnableReg, 3), 0x15);
        EXPECT_TRUE(c.get());
        c.set(false);
        EXPECT_EQ(value(TRegField::EnableReg, 3), 0x15 & ~c.bit);
        EXPECT_FALSE(c.get());
    }
    // Message texts are compared exactly, and they neither always repeat the method's name nor use
    // the dash uniformly.
    EXPECT_EQ(errorOf([&] { model->SetTCW(7, true); }), "TNORK20.SetEnableT - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetEnabledV(0, true); }), "TNORK20.SetEnableV - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetEnabledP(7); }), "TNORK20.GetEnabledP wrong AIndex");
}

TEST_F(Nork20Test, FailureBitsAreReadFromTheStateByte)
{
    // 0x2A is bits 1, 3 and 5, each one above the enable bit of the same input. Both registers
    // stand for the device byte at 0xAD and its copies.
    setByte(TRegField::FailureReg, 4, 0x2A);
    EXPECT_TRUE(model->GetFailureT(4));
    EXPECT_TRUE(model->GetFailureV(4));
    EXPECT_TRUE(model->GetFailureP(4));
    // The three enable bits alone must not read as failures.
    setByte(TRegField::FailureReg, 4, 0x15);
    EXPECT_FALSE(model->GetFailureT(4) || model->GetFailureV(4) || model->GetFailureP(4));
    EXPECT_EQ(errorOf([&] { model->GetFailureV(7); }), "TNORK20.GetFailureV wrong AIndex");
}

TEST_F(Nork20Test, ValuesComeFromTheirRegisters)
{
    set(TRegField::WReg, 1, Variant::r8(12000));
    set(TRegField::WFracReg, 1, Variant::r8(500));
    // Whole and fractional registers are added and scaled by their coefficient of 1000: (12000 +
    // 500) / 1000 = 12.5. The mass registers below have coefficient 1, so 40 + 0.25 stays 40.25.
    EXPECT_DOUBLE_EQ(model->GetW(1), 12.5);
    set(TRegField::MassReg, 2, Variant::r8(40));
    set(TRegField::MassFracReg, 2, Variant::r8(0.25));
    EXPECT_DOUBLE_EQ(model->GetVolume(2), 40.25);
    model->SetKp(2, 0.1);
    EXPECT_DOUBLE_EQ(model->GetKp(2), 0.1);
    EXPECT_EQ(errorOf([&] { model->GetW(7); }), "TNORK20.GetW wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetPressure(7); }), "TNORK20.GetPressure - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetFreq(1); }), "TNORK20.GetFreq not supported");
    // The 020 counts no pulses in a register of its own.
    EXPECT_EQ(errorOf([&] { model->GetImpCounter(1); }), "Пустой регистр TNORK20.GetImpCounter");
    // The map has no register for the period, so the model keeps the value itself; WritePeriod is
    // refused in a later test.
    model->SetPeriod(30);
    EXPECT_EQ(model->Period(), 30);
}

TEST_F(Nork20Test, StartWarmSetsTheInputsAndWritesTheHeatValuesChannels)
{
    // The pressure bit is already on, so the result 0x15 shows the temperature and flow bits being
    // added to it.
    setByte(TRegField::EnableReg, 3, 0x01);
    EXPECT_TRUE(model->StartWarm(3));
    EXPECT_EQ(value(TRegField::EnableReg, 3), 0x15);
    // W3: mass and enthalpy channels of heat system 2, its "индекс формулы W1", cold water.
    EXPECT_EQ(addresses(), (std::vector<std::string>{"W0x34", "W0x38", "W0x39", "W0x3c", "W0xc04e", "W0xc056"}));
    // Six writes end in one event: it belongs to the finished transaction, not to each answer.
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 7"}));
    EXPECT_EQ(errorOf([&] { model->StartWarm(7); }), "TNORK20.StartWarm - wrong AIndex");
}

TEST_F(Nork20Test, StartsSetTheirBitAndRaiseVerifyStartedOfTheirKind)
{
    // The flow reads of the base dispatch must not claim the flow starts that follow them.
    struct Case {
        std::function<bool(int)> start;
        int bit;
        const char* event;
    };
    const Case cases[] = {
        {[&](int p) { return model->StartTemperature(p); }, 0x04, "VerifyStarted 4"},
        {[&](int p) { return model->StartConsumption(p); }, 0x10, "VerifyStarted 5"},
        {[&](int p) { return model->StartPressure(p); }, 0x01, "VerifyStarted 6"},
    };
    for (const Case& c : cases) {
        // All six points are tried because each has its own transaction; a group with a wrong
        // start or length would show at its edges.
        for (int p = 1; p <= 6; ++p) {
            // Starting from zero, equality with the single bit proves that the start switches on
            // no other input.
            setByte(TRegField::EnableReg, p, 0);
            EXPECT_TRUE(c.start(p));
            EXPECT_EQ(value(TRegField::EnableReg, p), c.bit);
            answerAll();
            EXPECT_EQ(events, (std::vector<std::string>{c.event})) << c.event << " point " << p;
            // Without this the events of earlier points would pile up and the one-element
            // comparison would fail.
            events.clear();
        }
    }
    EXPECT_EQ(errorOf([&] { model->StartConsumption(7); }), "TNORK20.StartConsumption - wrong AIndex");
}

TEST_F(Nork20Test, FinishedTransactionsRaiseTheirEvents)
{
    struct Case {
        std::function<bool()> run;
        const char* event;
    };
    // The argument order differs: ReadStatus, ReadParam and WriteParam take the kind first and the
    // point second, while Calibrate takes the point first. Its kinds 2 and 3 come back as 4 and 6
    // in the event.
    const Case cases[] = {
        {[&] { return model->ReadStatus(8, 1); }, "StatusRead 8"},
        {[&] { return model->ReadStatus(5, 6); }, "StatusRead 5"},
        {[&] { return model->ReadStatus(7, 2); }, "StatusRead 7"},
        {[&] { return model->ReadFailures(6); }, "FailuresRead"},
        {[&] { return model->Calibrate(1, 2); }, "Calibrated 4"},
        {[&] { return model->Calibrate(6, 3); }, "Calibrated 6"},
        {[&] { return model->ReadParam(5, 3); }, "ParamRead 5"},
        {[&] { return model->ReadParam(0, 1); }, "ParamRead 0"},
        {[&] { return model->ReadParam(3, 6); }, "ParamRead 3"},
        {[&] { return model->WriteParam(2, 4); }, "ParamWritten 2"},
        {[&] { return model->WriteParam(0, 1); }, "ParamWritten 0"},
        {[&] { return model->Reset(); }, "ResetDone"},
        {[&] { return model->SensorsOff(); }, "SensorsOff"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.event;
        answerAll();
        // Compared as a whole list, so a second event from another group claiming the same
        // transaction fails too.
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        events.clear();
    }
}

TEST_F(Nork20Test, CalibrateWritesTheChannelsCorrections)
{
    model->SetTAdd(1, -0.5);
    model->SetTMul(1, 1.0);
    EXPECT_TRUE(model->Calibrate(1, 2));
    // 49438 is 0xC11E and 49440 is 0xC120, the first channel's ohm correction and multiplier for
    // type 7. The setters send nothing themselves: these two writes are all there is, in the
    // transaction's order.
    EXPECT_EQ(requests(), (std::vector<std::string>{fmt::format("WriteHoldRegs {} 0 49438 4:-0.5", reg(TRegField::TAddReg)),
                                                    fmt::format("WriteHoldRegs {} 0 49440 4:1", reg(TRegField::TMulReg))}));
}

TEST_F(Nork20Test, ResetAndSensorsOffClearLocallyFirst)
{
    set(TRegField::MassReg, 4, Variant::r8(3));
    set(TRegField::WFracReg, 6, Variant::r8(2));
    model->Reset();
    // Read before any answer is given, so the zeros come from the model and not from the device.
    EXPECT_EQ(value(TRegField::MassReg, 4), 0);
    EXPECT_EQ(value(TRegField::WFracReg, 6), 0);
    // Four groups of six: whole and fractional mass, whole and fractional heat.
    EXPECT_EQ(requests().size(), 24u);
    answerAll();

    setByte(TRegField::EnableReg, 2, 0x3F);
    model->SensorsOff();
    // 0x3F without the three enable bits 0x15 is 0x2A; the failure bits in between are kept.
    EXPECT_EQ(value(TRegField::EnableReg, 2), 0x2A);
    // One enable write per point; the 24 writes of the reset are no longer in the list.
    EXPECT_EQ(requests().size(), 6u);
}

TEST_F(Nork20Test, BaseOperationsWithoutRegistersOnThe020AreRefused)
{
    // An unfilled transaction group and an unfilled register group are refused with different
    // texts, each prefixed with the called operation.
    EXPECT_EQ(errorOf([&] { model->WritePeriod(); }), "TNORK20.WritePeriod: Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->WriteParam(19, 1); }), "TNORK20.WriteParam: Попытка выполнить пустую транзакцию.");
    EXPECT_EQ(errorOf([&] { model->ReadFailures(7); }), "TNORK20.ReadFailures wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetKr(); }), "Пустой регистр TNORK20.GetKr");
    // None of the refused calls may leave a request behind.
    EXPECT_TRUE(requests().empty());
}

TEST(Nork20Type1, TheTemperatureReadHasOneActionPerPoint)
{
    testing_support::ensureApp();
    // Declared before the model, so it is destroyed after it; the model is handed its address.
    TModBusManager manager(nullptr, [] { return std::make_unique<testing_support::FakeMBComClient>(
                                              std::make_shared<testing_support::Recording>()); });
    auto model = std::make_shared<TNORK20>();
    model->SetMBManager(&manager);
    model->SetVersionID(1);
    model->RequestQID();
    const TIdGroup& read = model->Trans(TTransField::ReadTTr);
    // For type 7 each of these reads has a second action, the resistance. Here that one must be
    // absent, not merely empty.
    for (int p = 1; p <= 6; ++p)
        EXPECT_EQ(manager.Transactions().Item(read.Id(p)).Actions.Count(), 1);
    EXPECT_EQ(errorOf([&] { model->GetR(1); }), "Пустой регистр TNORK20.GetR");
    // Type 1 keeps its additive correction in hundredths of a degree.
    model->SetTAdd(1, 0.25);
    // 0.25 is exactly 25 steps of the 0.01 coefficient, so rounding to whole hundredths could not
    // disturb the round trip.
    EXPECT_DOUBLE_EQ(model->GetTAdd(1), 0.25);
}
