// The 03x model on a recording fake of the server's client: the sensor codes of both types,
// the state word, the service functions, the copies beyond the three channels, and the events
// of its finished transactions.

#include "bench/comm/modbus_manager.h"
#include "bench/devices/nork30.h"
#include "tests/bench/devices/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brenmo::zeb;
using brenmo::Variant;
using testing_support::errorOf;

namespace {

// Each test calls make with a type first, then drives the model and checks three things apart from
// it: the values in the manager, the requests queued and the names collected in events.
class Nork30Test : public testing_support::ModelTest {
protected:
    // The base part has to run first, since open works on what it sets up. The model is not made
    // here because its type differs from test to test.
    void SetUp() override
    {
        ModelTest::SetUp();
        open();
    }

    // Gives the test a fresh model bound at address 7. The hooks go on after binding, so events
    // holds only what the test itself causes.
    void make(int type)
    {
        model = std::make_shared<TNORK30>();
        bind(*model, 7, type);
        hookService(*model);
        // No test expects this name. Should the event fire along with another, the comparison of
        // the whole events list fails.
        model->OnErrorFlagsRead = [this](TNORKBase&) { seen("ErrorFlagsRead"); };
    }

    // Reads the manager's register directly, so a setter of the model can be checked without
    // trusting the matching getter. The index is the channel, counted from 1.
    Variant value(TRegField field, int index = 1) const { return manager->Registers().GetValue(reg(field, index)); }
    void set(TRegField field, int index, const Variant& v) { manager->Registers().SetValue(reg(field, index), -1, v); }

    // Register addresses (with the value of a write) of the requests queued, in order.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        // A write of 3276800 to 0x8014 becomes "W0x8014=3276800", while a read shows its address
        // alone. Answered requests no longer appear, so a test calls answerAll between two checks
        // to see just the new ones.
        for (const Request& q : queued())
            out.push_back(q.verb[0] == 'W' ? fmt::format("W{:#x}={}", q.reg.RegAddress, q.reg.Value.toText())
                                           : fmt::format("R{:#x}", q.reg.RegAddress));
        return out;
    }

    std::shared_ptr<TNORK30> model;
    testing_support::WaitGuard guard;
};

} // namespace

// Checks the code table in both directions: the setters on channel 1 must give the code, and the
// code placed on channel 2 must give the pair back.
TEST_F(Nork30Test, Type2CodesOnlyPlatinumSensors)
{
    make(2);
    struct Case {
        int sensor;
        int w100;
        int code;
    };
    // Sensor 2 takes codes 0 and 1, sensor 1 takes 2 and 3, the lower of each two being W100 1.
    // Each setter checks the cached pair, and the order of the cases keeps every pair in between
    // valid, such as sensor 2 with W100 1 on the way to the third case.
    for (const Case c : {Case{2, 1, 0}, {2, 0, 1}, {1, 1, 2}, {1, 0, 3}}) {
        model->SetW100(1, std::uint8_t(c.w100));
        model->SetSensor(1, std::uint8_t(c.sensor));
        EXPECT_EQ(value(TRegField::SensorTypeReg).asInteger(), c.code);
        set(TRegField::SensorTypeReg, 2, Variant::i4(c.code));
        // Channel 2 has had no setter call, so the answer must come from decoding the register and
        // not from a value cached by one.
        EXPECT_EQ(model->GetSensor(2), c.sensor);
        EXPECT_EQ(model->GetW100(2), c.w100);
    }
    // Puts a known pair in place, code 1, so that the refusals below have a value other than 0 to
    // leave unchanged.
    model->SetW100(1, 0);
    model->SetSensor(1, 2);
    EXPECT_EQ(value(TRegField::SensorTypeReg).asInteger(), 1);

    const std::string platinumOnly = "Данная версия ПО для НОРК-030 поддерживает только платиновые датчики Pt500 и Pt100.";
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 0); }), platinumOnly);
    EXPECT_EQ(value(TRegField::SensorTypeReg).asInteger(), 1);
    // The refused sensor stays cached: the next setter checks the pair again.
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 1); }), platinumOnly);
    // A code outside the table leaves the caches.
    set(TRegField::SensorTypeReg, 3, Variant::i4(9));
    // Code 9 stands for no pair, so the getter falls back to the sensor channel 3 had cached from
    // the start, which is 2.
    EXPECT_EQ(model->GetSensor(3), 2);
    // The setters change only the manager's values; nothing goes to the device until a write is
    // asked for.
    EXPECT_TRUE(requests().empty());
}

TEST_F(Nork30Test, Type3CodesCopperSensorsWithANominalResistance)
{
    make(3);
    // W100 5 is copper's: refused with the cached Pt500, kept for the copper sensor that follows.
    EXPECT_EQ(errorOf([&] { model->SetW100(2, 5); }), "TNORK30.SetSensorTypeAndRes - wrong Sensor or W100");
    // With W100 5 still cached, sensor 3 completes a valid pair, and only now are the code and the
    // nominal resistance stored.
    model->SetSensor(2, 3);
    EXPECT_EQ(value(TRegField::SensorTypeReg, 2).asInteger(), 2);
    EXPECT_EQ(value(TRegField::NominalRReg, 2).asDouble(), 50);
    // The register can't tell W100 5 from 1 for this sensor: code 2 with 50 Ohm reads back as 1,
    // so a set and a get need not agree.
    EXPECT_EQ(model->GetW100(2), 1);
    EXPECT_EQ(model->GetSensor(2), 3);

    struct Case {
        int sensor;
        int w100;
        int code;
        double nominal;
        int w100Back;
    };
    // The code alone doesn't name the sensor. Code 0 belongs to sensor 0 at 50 Ohm and to sensor 2
    // at 500, and 50 Ohm belongs to sensor 0 with code 0 and to sensor 3 with code 2, so both
    // registers are needed to read it back.
    for (const Case c : {Case{0, 1, 0, 50, 1}, {1, 0, 1, 100, 0}, {2, 1, 0, 500, 1}, {4, 3, 3, 100, 0}, {3, 5, 2, 50, 1}}) {
        // The W100 setter checks it against the sensor before: refused or not, it is cached.
        errorOf([&] { model->SetW100(1, std::uint8_t(c.w100)); });
        // The sensor goes last because this call must find the wanted W100 in the cache. With the
        // order turned round, the sensor would be checked against the W100 of the case before.
        model->SetSensor(1, std::uint8_t(c.sensor));
        EXPECT_EQ(value(TRegField::SensorTypeReg).asInteger(), c.code) << c.sensor;
        EXPECT_EQ(value(TRegField::NominalRReg).asDouble(), c.nominal) << c.sensor;
        EXPECT_EQ(model->GetSensor(1), c.sensor);
        EXPECT_EQ(model->GetW100(1), c.w100Back);
    }
    // A nominal resistance of no sensor reads as sensor 255.
    set(TRegField::NominalRReg, 1, Variant::r8(1000));
    EXPECT_EQ(model->GetSensor(1), 255);

    // The limits are channels 1 to 3, sensors 0 to 4 and W100 0 to 5. A sensor out of range gives
    // the same message as a wrong channel.
    EXPECT_EQ(errorOf([&] { model->SetSensor(4, 1); }), "TNORK30.SetSensor - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetSensor(1, 5); }), "TNORK30.SetSensor - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->SetW100(1, 6); }), "TNORK30.SetW100 - wrong AIndex or AValue");
    EXPECT_EQ(errorOf([&] { model->GetW100(0); }), "TNORK30.GetW100 - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetSensor(4); }), "TNORK30.GetSensor wrong AIndex");
    EXPECT_TRUE(requests().empty());
}

TEST_F(Nork30Test, TheStateWordHoldsTheFailures)
{
    make(2);
    set(TRegField::FailureReg, 1, Variant::i4(0x4000));
    // 0x4000 is bit 14 and marks channel 3; further down 0x1000, bit 12, marks channel 1.
    EXPECT_TRUE(model->GetFailureT(3));
    EXPECT_FALSE(model->GetFailureT(1) || model->GetFailureT(2));
    set(TRegField::FailureReg, 1, Variant::i4(0xFFFF));
    // With every bit set, a false answer can only mean that the channel has no bit of its own.
    EXPECT_TRUE(model->GetFailureV(1));
    EXPECT_FALSE(model->GetFailureV(2)); // only channel 1 has a flow-failure bit
    EXPECT_FALSE(model->GetFailureV(3));
    set(TRegField::FailureReg, 1, Variant::i4(0x1000 | 0x20));
    // The word is 0x1020 here: bit 5 is set besides channel 1's bit and must not show up as a
    // failure of channel 2.
    EXPECT_TRUE(model->GetFailureT(1));
    EXPECT_FALSE(model->GetFailureT(2));
    EXPECT_EQ(errorOf([&] { model->GetFailureT(4); }), "TNORTest.GetFailureT - wrong AIndex");
    EXPECT_EQ(errorOf([&] { model->GetFailureV(0); }), "TNORTest.GetFailureV - wrong AIndex");
}

TEST_F(Nork30Test, ServiceValuesAreCheckedAndScaled)
{
    make(2);
    // Both ends of the range are accepted, and a fraction is stored unrounded.
    for (double ohm : {100.0, 600.0, 250.5}) {
        model->SetRefResistance(ohm);
        EXPECT_EQ(value(TRegField::RefResistanceReg).asDouble(), ohm);
    }
    // Comparisons with NaN are false, so a check for "below 100 or above 600" would let it
    // through; the range test has to refuse whatever is not inside.
    for (double ohm : {99.9, 600.1, std::nan("")})
        EXPECT_EQ(errorOf([&] { model->SetRefResistance(ohm); }),
                  " Опорное сопротивление (Ом)  может принимать значения от 100 до 600 Ом");
    EXPECT_EQ(value(TRegField::RefResistanceReg).asDouble(), 250.5);

    // The register counts hundredths of a hertz, so 2.5 becomes 250. The second value, 32768,
    // becomes 3276800, which needs more than 16 bits.
    model->SetQuartzFreq(2.5);
    EXPECT_EQ(value(TRegField::QuartzReg).asInteger(), 250);
    model->SetQuartzFreq(32768);
    EXPECT_TRUE(model->WriteQuartzFreq());
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x8014=3276800"}));
    answerAll();

    model->SetPulseMode(1);
    EXPECT_TRUE(model->GetPulseMode());
    set(TRegField::PulseCountReg, 1, Variant::i4(1234));
    // The device has a single pulse counter for all channels together, so channel 1 reads the
    // shared register.
    EXPECT_EQ(model->GetImpCounter(1), 1234);
    EXPECT_EQ(model->GetPAdd(1), 0);
    model->SetPMul(1, 2);
    // The 2 just set is not kept: the 03x map has no register for this correction, and the getter
    // still gives 0.
    EXPECT_EQ(model->GetPMul(1), 0);
    set(TRegField::VolumeReg, 3, Variant::r8(1.5));
    EXPECT_EQ(model->GetVolume(3), 1.5);
    EXPECT_EQ(errorOf([&] { model->GetVolume(4); }), "TNORK30.GetVolume - wrong AIndex");
    // Channel 4 is reported here as an empty register, not as a wrong index as in GetVolume, so
    // callers can't rely on one wording.
    EXPECT_EQ(errorOf([&] { model->GetFreq(4); }), "Пустой регистр TNORK30.GetFreq");
}

TEST_F(Nork30Test, EEPROMInitialisationWritesTheRegisterAndArchivesClearWithOne)
{
    make(3);
    EXPECT_TRUE(model->InitEEPROM());
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x32=1"}));
    answerAll();

    EXPECT_TRUE(model->ClearArchives());
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x39=1"}));
    answerAll();
    // Sending the command is not the end of the clearing. The register still holds the 1 that was
    // written, and only a 0 read back from the device counts as cleared.
    EXPECT_FALSE(model->ArchivesCleared());
    model->ReadArchiveState();
    answerAll(0, {{reg(TRegField::ArchiveReg), Variant::i4(0)}});
    EXPECT_TRUE(model->ArchivesCleared());
    // A second clearing sends 1 again, not the 0 read back.
    model->ClearArchives();
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x39=1"}));
    answerAll();

    model->CheckEEPROM();
    // One transaction reads both counters; the two different values would show it if the registers
    // were swapped.
    answerAll(0, {{reg(TRegField::EEPROMTimeoutReg), Variant::i4(3)}, {reg(TRegField::EEPROMWriteErrorReg), Variant::i4(4)}});
    EXPECT_EQ(model->GetEEPROMTimeoutCount(), 3);
    EXPECT_EQ(model->GetEEPROMWriteErrorCount(), 4);
    model->ReadOperatingMode();
    answerAll(0, {{reg(TRegField::ModeReg), Variant::i4(2)}});
    EXPECT_EQ(model->GetOperatingMode(), 2);
}

// Each entry starts one transaction, lets it finish and compares the complete list of events, so a
// missing event and an extra one both fail.
TEST_F(Nork30Test, EachFinishedTransactionRaisesItsOwnEventOnly)
{
    make(2);
    struct Case {
        std::function<bool()> run;
        const char* event;
    };
    // The number in the ParamRead, ParamWritten and StatusRead names is the first argument, and
    // the channel does not appear. Calibrate is different: with 3 and 2 it reports 4, which is
    // neither argument.
    const Case cases[] = {
        {[&] { return model->ReadFailures(3); }, "FailuresRead"},
        {[&] { return model->InitEEPROM(); }, "EEPROMInitDone"},
        {[&] { return model->ClearArchives(); }, "ClearArchivesDone"},
        {[&] { return model->ReadArchiveState(); }, "ArchiveStateRead"},
        {[&] { return model->CheckEEPROM(); }, "EEPROMChecked"},
        {[&] { return model->WriteRefResistance(); }, "RefResistanceWritten"},
        {[&] { return model->WriteQuartzFreq(); }, "QuartzWritten"},
        {[&] { return model->WritePeriod(); }, "PeriodWritten"},
        {[&] { return model->ReadOperatingMode(); }, "ModeRead"},
        {[&] { return model->ReadParam(18, 1); }, "ParamRead 18"},
        {[&] { return model->ReadStatus(4, 3); }, "StatusRead 4"},
        {[&] { return model->ReadStatus(5, 1); }, "StatusRead 5"},
        {[&] { return model->ReadStatus(7, 2); }, "StatusRead 7"},
        {[&] { return model->ReadStatus(8, 1); }, "StatusRead 8"},
        {[&] { return model->Calibrate(3, 2); }, "Calibrated 4"},
        {[&] { return model->ReadParam(0, 1); }, "ParamRead 0"},
        {[&] { return model->ReadParam(3, 3); }, "ParamRead 3"},
        {[&] { return model->WriteParam(1, 2); }, "ParamWritten 1"},
        {[&] { return model->Reset(); }, "ResetDone"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.event;
        answerAll();
        EXPECT_EQ(events, (std::vector<std::string>{c.event}));
        // Without this the next case would still see the event of the one before it.
        events.clear();
    }
}

TEST_F(Nork30Test, CopiesBeyondTheThreeChannelsAreRefusedAndSendNothing)
{
    make(3);
    // Makes sure the extra copies really are registered. The refusals below then come from the
    // channel check and not from a transaction that doesn't exist.
    ASSERT_EQ(model->Trans(TTransField::ReadTTr).Count, 6);
    struct Case {
        std::function<bool()> run;
        const char* error;
    };
    // Indexes 4 to 6 name existing copies, so sending them would reach registers of another kind.
    // For Calibrate the index is the first argument: 5 is refused here, while 3 with the same
    // second argument works.
    const Case cases[] = {
        {[&] { return model->ReadStatus(4, 4); }, "TNORK30.ReadStatus wrong AIndex"},
        {[&] { return model->ReadStatus(7, 6); }, "TNORK30.ReadStatus wrong AIndex"},
        {[&] { return model->Calibrate(5, 2); }, "TNORK30.Calibrate wrong AIndex"},
        {[&] { return model->ReadParam(1, 4); }, "TNORK30.ReadParam wrong AIndex"},
        {[&] { return model->WriteParam(3, 6); }, "TNORK30.WriteParam wrong AIndex"},
        {[&] { return model->StartTemperature(4); }, "TNORK.StartTemperature - wrong AChannel"},
        {[&] { return model->StartConsumption(0); }, "TNORK.StartConsumption - wrong AChannel"},
        {[&] { return model->StartWarm(4); }, "TNORK.StartWarm - wrong AChannel"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { c.run(); }), c.error);
    EXPECT_TRUE(requests().empty());
    // Channel 1 is valid, yet the device has no pressure measurement to start, so the answer is
    // false without an exception and nothing is queued.
    EXPECT_FALSE(model->StartPressure(1));
    EXPECT_TRUE(requests().empty());
}

TEST_F(Nork30Test, StartsSetTheirFlagsAndSendThePartsOfTheirType)
{
    make(3);
    // The period goes out with the start, so it is set first; it appears below as the write of 2
    // to 0x11.
    model->SetPeriod(2);
    EXPECT_TRUE(model->StartTemperature(2));
    EXPECT_EQ(value(TRegField::TEnableReg, 2).asInteger(), 1);
    // Channel 2 is one step past each base address: 0x8 gives 0x9 for the sensor type, 0xC05A
    // gives 0xC05C for the nominal resistance, as a float takes two registers, and 0xB gives 0xC
    // for the enable flag.
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x11=2", "W0x9=0", "W0xc05c=500", "W0xc=1"}));
    answerAll();
    EXPECT_TRUE(model->StartConsumption(3));
    EXPECT_EQ(value(TRegField::VEnableReg, 3).asInteger(), 1);
    answerAll();
    EXPECT_TRUE(model->StartWarm(1));
    EXPECT_EQ(value(TRegField::THeatUseReg, 1).asInteger(), 1);
    EXPECT_EQ(value(TRegField::VHeatUseReg, 1).asInteger(), 1);
    // The two heat-use flags checked above change only in the manager; this transaction has no
    // write for them.
    EXPECT_EQ(sent(), (std::vector<std::string>{"W0x3a=1", "W0x50=0", "W0xc000=2000", "W0xc006=2000", "W0xc008=0"}));
    answerAll();
    EXPECT_EQ(events, (std::vector<std::string>{"VerifyStarted 4", "VerifyStarted 5", "VerifyStarted 7"}));

    // The starts left flags set on three different channels, so all four flags are checked on each
    // channel. Four flags for three channels make the 12 requests.
    model->SensorsOff();
    for (TRegField f : {TRegField::TEnableReg, TRegField::VEnableReg, TRegField::THeatUseReg, TRegField::VHeatUseReg})
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(value(f, i).asInteger(), 0);
    EXPECT_EQ(requests().size(), 12u);
}
