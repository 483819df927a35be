// The older verification engine on answered recording lines: countdowns, the stop, the cycle
// values held in the device, the 022's transit mode, refusals and the report request.

#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"
#include "bench/core/water_properties.h"
#include "bench/devices/nork_base.h"
#include "bench/procedures/poverka2.h"
#include "bench/procedures/poverka6.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>

using namespace brenmo::zeb;
using brenmo::Variant;

namespace {

// Pumps until DONE holds or a generous bound runs out.
bool pumpUntil(const std::function<bool()>& done)
{
    // The final result comes from asking done() once more, not from whether the clock ran out. A
    // caller may ignore it: the refusal tests do so and just give queued requests up to 20 s to
    // drain.
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return done() || clock.elapsed() > 20000; });
    return done();
}

// The engine's protected steps, for the tests that drive one of them alone.
template <class Base>
class Exposed : public Base {
public:
    using Base::Base;
    using Base::WaitSettle;
    using Base::ResetAccumulators;
    using Base::FStepKind;
    using Base::results_;
};

// Stands in for the temperature calibration window and writes down each void call in order, so a
// test can compare the whole sequence as one list of strings.
class FakeTFrame : public ITemperatureCalibrationFrame {
public:
    std::vector<std::string> calls;
    TTemperatureCalibrationSetup setup;
    // Makes Calibrate() raise an error, to exercise the engine's way out of a failed calibration.
    bool fails = false;
    void SetDeviceName(const QString& name) override { calls.push_back("SetDeviceName " + name.toStdString()); }
    void Setup(const TTemperatureCalibrationSetup& s) override
    {
        setup = s;
        calls.push_back("Setup");
    }
    void Calibrate() override
    {
        // Recorded before the error is raised, so the failing and the succeeding run leave the
        // same list of calls.
        calls.push_back("Calibrate");
        if (fails)
            LastErr.Raise("калибровка не удалась");
    }
    void Stop() override { calls.push_back("Stop"); }
    TCalibrationPoint Point(int, int) const override { return {}; }
};

// Keeps every report request. The engine raises an error in the same call that asks for the
// report, so the data has to outlive that call to be inspected.
class FakeSink : public IPoverkaReportSink {
public:
    std::vector<TPoverkaReportData> requests;
    void RequestReport(TPoverkaReportData data) override { requests.push_back(std::move(data)); }
};

// The text sent once per countdown second. Tests count these messages instead of measuring real
// time, so a settle time is checked as an exact number of ticks.
const std::string kTickText = "ждем-с...";

using EngineTest = testing_support::EngineTest<Exposed<TPoverka>>;
using Engine6Test = testing_support::EngineTest<Exposed<TPoverka6>>;

} // namespace

TEST_F(EngineTest, SettleCountdownsLastTheirSecondsOfProcedureTime)
{
    selectDevice(7);
    // The three times differ from one another, so a step that waited by the wrong one would give a
    // wrong tick count.
    engine->Times().temperatureSettle = 12;
    engine->Times().pressureSettle = 7;
    engine->Times().heatPeriod = 5;
    struct Case {
        std::uint8_t kind;
        int frequency, pulses;
        int ticks;
    };
    // Kind 4 waits the temperature settle and kind 6 the pressure settle. Kinds 5 and 7 wait out
    // the pulse train plus the heat period: 4000 pulses at 100 Hz take 40 s, and 5 more make 45.
    // At 3000 Hz, 1000 pulses come to 0 whole seconds, which leaves just the 5.
    const Case cases[] = {
        {4, 100, 4000, 12},
        {5, 100, 4000, 4000 / 100 + 5},
        {7, 3000, 1000, 0 + 5},
        {6, 100, 4000, 7},
    };
    for (const Case& c : cases) {
        engine->SetFrequency(c.frequency);
        engine->SetImpulseCount(c.pulses);
        // Each case counts its ticks from zero; without this the ticks of the earlier cases would
        // add up.
        messages.clear();
        engine->WaitSettle(c.kind);
        EXPECT_EQ(count(kTickText), c.ticks) << int(c.kind);
    }
}

TEST_F(EngineTest, TheTemperatureSettleOfThe03xWaitsForTwoMeasuringCycles)
{
    constexpr int kMeasureCount = 0x4008;
    selectDevice(3);
    int counter = 5;
    // The hook raises the count by one on each read, so the device appears to finish one measuring
    // cycle between two polls.
    nor.beforeRead = [&](int reg) {
        if (reg == kMeasureCount)
            nor.values[kMeasureCount] = Variant::i4(counter++);
    };
    engine->WaitSettle(4);
    // Counts 5, 6, 7: two pauses of 2 s until the count is two ahead, then the closing tick.
    int reads = 0;
    // Other registers may be read as well, so only the requests for the measuring count are added
    // up.
    for (const testing_support::TRequest& r : nor.sent)
        reads += r.reg == kMeasureCount;
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(count(kTickText), 2 * 2 + 1);
}

TEST_F(EngineTest, CountingBeginsOnlyOnceTheDevicesAccumulatorsAreCleared)
{
    selectDevice(7);
    // The device answers the reset only after the pause of (10 + 10) / 2 seconds is over.
    nor.silent = true;
    bool answered = false;
    onMessage = [&](const std::string& m) {
        // The release is posted with a zero timer, so the device starts answering from the event
        // loop, after the handler of the tenth tick has returned.
        if (m == kTickText && count(kTickText) == 10)
            QTimer::singleShot(0, [&] {
                answered = true;
                nor.silent = false;
            });
    };
    engine->ResetAccumulators();
    // True only if ResetAccumulators() was still waiting when the device came back. Had it
    // returned with the pause, counting would begin on accumulators not yet cleared.
    EXPECT_TRUE(answered);
    // Waiting for the late answer adds no ticks to the ten of the pause itself.
    EXPECT_EQ(count(kTickText), 10);
    EXPECT_FALSE(guard.fired());
}

TEST_F(EngineTest, TheHeatStepTurnsTheMassOfThe02xBackIntoVolumeOnly)
{
    struct Case {
        std::uint8_t type;
        TRegField whole;
        double expected; // litres from a device reading of 39.8401 at 30 °C and 0.9 MPa
    };
    const double reading = 39.8401;
    // Kilograms over kg/m³ give cubic metres, and 1000 turns them into litres. Water at 30 °C has
    // a density of about 996, so a reading of 39.84 kg comes to roughly 40 l.
    const double litres = reading / double(CalcDensity(30, 0.9f)) * 1000;
    // Type 7 is read from the mass register and converted; type 3 is read from the volume
    // register, and its 39.8401 must come through unchanged.
    for (const Case c : {Case{7, TRegField::MassReg, litres}, {3, TRegField::VolumeReg, reading}}) {
        selectDevice(c.type);
        engine->SetFirstChannel(1);
        engine->SetLastChannel(1);
        engine->SetPressDogA(2); // channel 1 at 0.9 MPa
        // Set by hand because AnalazeConsumption() is called alone here, without the step that
        // would normally precede it.
        engine->FStepKind = 7;
        // The 30 °C of the expected density. Nothing else in this test supplies a temperature.
        engine->results_.SetReferenceTemperature(1, 0, 30);
        TNORKBase& device = *engine->Device();
        // The reading is put straight into the manager's registers, since no measuring cycle runs
        // to fetch it.
        nor.manager.Registers().SetValue(device.Reg(c.whole).Id(1), -1, Variant::r8(reading));
        engine->AnalazeConsumption(0);
        EXPECT_NEAR(engine->Results().Point(1, 0).V, c.expected, 1e-4) << int(c.type);
        EXPECT_DOUBLE_EQ(engine->Results().Point(1, 0).Vo, 40) << int(c.type);
    }
}

TEST_F(EngineTest, TimingValuesAndTheVerifierAreKeptPerDevice)
{
    selectDevice(7);
    engine->Times().kr = 17;
    engine->Times().temperatureReadings = 5;
    selectDevice(5); // the 020's values are written as the 022 takes over
    // The 022 has no stored Kr yet, so it gets the default of 255 and not the 17 just set for the
    // 020.
    EXPECT_EQ(engine->Times().kr, 255);
    engine->Times().ki = 9;
    engine->SetWorkPlace(QStringLiteral("Стенд 2"));
    engine->SetPoveritel(QStringLiteral("Иванов"));
    // Destroying the engine writes the values of the device still selected, here the 022's Ki, so
    // the settings are read only after this.
    engine.reset();
    const TBenchIni settings = ini.ini();
    EXPECT_EQ(settings.ReadInteger("Times", QStringLiteral("НОРК-020 Kr"), 0), 17);
    EXPECT_EQ(settings.ReadInteger("Times", QStringLiteral("НОРК-020 кол-во измерений (температура)"), 0), 5);
    EXPECT_EQ(settings.ReadInteger("Times", QStringLiteral("НОРК-022 Ki"), 0), 9);
    // These two keys carry no device name: the workplace and the verifier are common to all
    // devices, unlike the [Times] keys above.
    EXPECT_EQ(settings.ReadString("Proverka", "PN", "").toStdString(), "Стенд 2");
    EXPECT_EQ(settings.ReadString("Proverka", "Pov", "").toStdString(), "Иванов");
}

TEST_F(EngineTest, FrequencyAndPulseCountStayWithinTheGeneratorsLimits)
{
    // 0 and 3001 are the nearest values outside the range on either side; the negative one must
    // not slip through as a large unsigned number.
    for (int bad : {0, -5, 3001})
        EXPECT_EQ(errorOf([&] { engine->SetFrequency(bad); }), "Частота ГИХ должна быть от 1 до 3000 Гц") << bad;
    for (int bad : {0, 1000001})
        EXPECT_EQ(errorOf([&] { engine->SetImpulseCount(bad); }),
                  "Количество импульсов ГИХ должно быть от 1 до 1000000")
            << bad;
    // Both upper limits are themselves allowed. An error raised here would fail the test, as
    // nothing catches it.
    engine->SetFrequency(3000);
    engine->SetImpulseCount(1000000);
    EXPECT_EQ(errorOf([&] { engine->SetZavodNumber(QStringLiteral("12a")); }), " '12a' - не целое число");
    EXPECT_EQ(errorOf([&] { engine->SetZavodNumber(QStringLiteral("-3")); }),
              "Серийный номер не может быть быть отрицательным числом.");
    engine->SetZavodNumber(QStringLiteral("20417"));
    EXPECT_EQ(engine->ZavodNumber().toStdString(), "20417");
}

TEST_F(EngineTest, AStopDuringASettleCountdownEndsItAtOnceAndSwitchesTheOutputsOff)
{
    selectDevice(7);
    engine->Times().pressureSettle = 100000; // would outlast the test by far
    // The stop is given from inside the handler of the second tick, so it arrives while
    // WaitSettle() is still running.
    onMessage = [&](const std::string& m) {
        if (m == kTickText && count(kTickText) == 2)
            engine->Stop(1);
    };
    EXPECT_EQ(errorOf([&] { engine->WaitSettle(6); }), kUserAbortText);
    // No third tick follows: the stop is noticed before the next second is announced.
    EXPECT_EQ(count(kTickText), 2);
    EXPECT_EQ(engine->Countdown(), 0);
    // Four stop commands on each generator, zero current on every current output.
    ASSERT_TRUE(pumpUntil([&] { return zeb.sent.size() >= 2 * 4 + 2 * 3; }));
    // Two writes to each of the four registers, one for each generator.
    for (int reg = 9; reg <= 12; ++reg)
        EXPECT_EQ(zeb.writesTo(reg).size(), 2u) << reg;
    for (int reg : {0xC000, 0xC002, 0xC004})
        EXPECT_EQ(zeb.writesTo(reg), (std::vector<std::string>{"4:0", "4:0"})) << reg;
    EXPECT_FALSE(guard.fired());
}

TEST_F(EngineTest, TheKrCycleRestoresTheDevicesValueOnEveryWayOut)
{
    constexpr int kKrReg = 0x00D9;
    selectDevice(6);
    // The device's own Kr is 7, unlike the 255 of the [Times] default, so the two writes below can
    // be told apart.
    nor.values[kKrReg] = Variant::ui1(7);
    engine->SetSensor(2);
    engine->StartTemperature(0);
    // The [Times] value goes in for the cycle and the device's own value comes back after it. The
    // number before the colon is the variant type; 17 belongs to Variant::ui1.
    EXPECT_EQ(nor.writesTo(kKrReg), (std::vector<std::string>{"17:255", "17:7"}));
    // Two countdowns of krSettle: with the default of 3 that makes 6 ticks.
    EXPECT_EQ(count(kTickText), 2 * engine->Times().krSettle);

    // A stop while the device holds the [Times] value.
    nor.sent.clear();
    messages.clear();
    engine->Times().krSettle = 100000;
    onMessage = [&](const std::string& m) {
        if (m == kTickText)
            engine->Stop(1);
    };
    // The abort leaves StartTemperature() as an error, so writing the old value back must not
    // depend on reaching the normal end of the cycle.
    EXPECT_EQ(errorOf([&] { engine->StartTemperature(1); }), kUserAbortText);
    EXPECT_EQ(nor.writesTo(kKrReg), (std::vector<std::string>{"17:255", "17:7"}));
    // The device object has to agree with the device again, or later code would work with the
    // temporary 255.
    EXPECT_EQ(engine->Device()->GetKr(), 7);
    EXPECT_FALSE(guard.fired());
}

TEST_F(EngineTest, The022ComesBackFromTransitModeWhateverEndsItsCalibration)
{
    selectDevice(5);
    // Kept to check below that the very same object is selected again, not merely one of the same
    // type.
    TNORKBase* secondary = engine->Device();
    FakeTFrame frame;
    // Without a calibration frame both calibrations are refused with an error, not by using a null
    // pointer.
    EXPECT_EQ(errorOf([&] { engine->CalibrateTemperature(); }),
              "TPoverka.CalibrateTemperature - нет окна калибровки температуры");
    EXPECT_EQ(errorOf([&] { engine->CalibratePressure(); }),
              "TPoverka.CalibratePressure - нет окна калибровки давления");
    engine->SetCalibrateTFrame(&frame);
    engine->Stop(1); // the operator's stop reaches the frame
    EXPECT_EQ(frame.calls, std::vector<std::string>{"Stop"});
    // Takes the stop back, so that the calibrations below do not start as stopped ones.
    engine->Stop(0);
    // The failing run comes first, so the second one also shows that a failure leaves the engine
    // fit for another calibration.
    for (bool fails : {true, false}) {
        // Assigned in place: the engine holds a pointer to this object, which therefore has to
        // stay where it is.
        frame = FakeTFrame{};
        frame.fails = fails;
        guard.dialogs.clear();
        steps.clear();
        EXPECT_EQ(errorOf([&] { engine->CalibrateTemperature(); }), fails ? "калибровка не удалась" : "");
        // The calibration works on the measuring part of the 022, not on the secondary device that
        // was selected.
        EXPECT_EQ(frame.setup.device, &engine->Model(TModelSlot::Nork22Primary)) << fails;
        // The last call puts the name of the secondary back, and it must be there after a failed
        // Calibrate() too.
        EXPECT_EQ(frame.calls, (std::vector<std::string>{"SetDeviceName 76.20", "Setup", "Calibrate",
                                                          "SetDeviceName 76.10.04"}))
            << fails;
        EXPECT_EQ(engine->Device(), secondary) << fails;
        EXPECT_EQ(secondary->VersionID(), 5) << fails;
        // Exactly one prompt for each run: the operator has to take the device out of the mode
        // after a failure as well.
        ASSERT_EQ(guard.dialogs.boxes().size(), 1u) << fails;
        EXPECT_EQ(guard.dialogs.boxes()[0].text.toStdString(), "Выведите прибор из \"Транзитного режима\".");
        EXPECT_EQ(guard.dialogs.sounds().size(), 1u) << fails;
        // The step is reported only for a calibration that succeeded.
        EXPECT_EQ(steps, fails ? std::vector<int>{} : std::vector<int>{psTemperatureCalibrated});
    }
}

TEST_F(EngineTest, AnInadmissiblePressureErrorStopsWithTheMessageAndAReport)
{
    selectDevice(7);
    FakeSink sink;
    engine->SetReportSink(&sink);
    engine->SetMaxPressure(6); // 1 MPa, as the device's own range
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    TNORKBase& device = *engine->Device();
    // Places a pressure in the register of one channel, as though the device had just been read.
    auto reading = [&](int channel, double p) {
        nor.manager.Registers().SetValue(device.Reg(TRegField::PressureReg).Id(channel), -1, Variant::r8(p));
    };
    // Pins the 1 MPa range on which the percentages below rest; another range would move them all.
    ASSERT_DOUBLE_EQ(SensorMaxPressure(device.GetMaxPress(1)), 1);
    // Point 1: 0.5 MPa. 0.504 MPa is an error of 0.4 %; 0.505001 MPa of 0.5001 %.
    reading(1, 0.504);
    reading(2, 0.5);
    // Three samples complete the point for both channels. An error of 0.4 % is within the limit of
    // 0.5 %, so nothing is raised.
    for (int sample = 1; sample <= 3; ++sample)
        engine->AnalazePressure(sample, 1);
    // One point of three proves nothing yet.
    EXPECT_EQ(engine->ChannelVerdict(1, 6).toStdString(), "не проверялся");
    reading(1, 0.505001);
    // The point is taken again from its first sample. The error is already out of tolerance, but
    // the first two readings are not judged, so no report is asked for yet.
    engine->AnalazePressure(1, 1);
    engine->AnalazePressure(2, 1);
    EXPECT_TRUE(sink.requests.empty());
    // The pressure in the message is that of the point, 0.50; the reading of 0.505001 rounded to
    // two places would be 0.51.
    EXPECT_EQ(errorOf([&] { engine->AnalazePressure(3, 1); }), "Не допустимая погрешность давления 0.50 в канале 1");
    ASSERT_EQ(sink.requests.size(), 1u);
    const TPoverkaReportData& report = sink.requests[0];
    EXPECT_EQ(report.kind, TPoverkaReportKind::Pressure);
    EXPECT_EQ(report.channels[1].verdict, TVerdict::Unfit);
    EXPECT_TRUE(report.channels[1].tested);
    // Channel 3 lies outside the selected range of 1 to 2, so it counts as untested.
    EXPECT_FALSE(report.channels[3].tested);
    EXPECT_EQ(engine->ChannelVerdict(1, 6).toStdString(), "не годен");
    // Channel 2's third reading was taken too, though channel 1 ended the run: its point is
    // exact, and the points never reached leave it unjudged.
    EXPECT_EQ(report.channels[2].points[1].pReadings, 3);
    EXPECT_NEAR(report.channels[2].points[1].PP, 0, 1e-9);
    EXPECT_EQ(report.channels[2].points[0].pReadings, 0);
    EXPECT_EQ(report.channels[2].verdict, TVerdict::NotTested);
    // The month folder of the reports, created under the program folder.
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy.MM"));
    EXPECT_EQ(report.reportDir, QDir(programDir.path()).filePath(month));
    EXPECT_TRUE(QDir(report.reportDir).exists());
}

TEST_F(EngineTest, APressureVerificationOfThe03xIsRefusedBeforeAnyModuleIsTouched)
{
    for (std::uint8_t type : {std::uint8_t(2), std::uint8_t(3)}) {
        selectDevice(type);
        EXPECT_EQ(errorOf([&] { engine->MeasurePressure(); }), "У данного НОРК отсутствуют каналы давления");
    }
    // Both queues are emptied first, since a request still waiting there would be missed by the
    // checks that nothing was sent.
    pumpUntil([&] { return zeb.rec->calls.empty() && nor.rec->calls.empty(); });
    EXPECT_TRUE(zeb.sent.empty());
    EXPECT_TRUE(nor.sent.empty());
}

TEST_F(Engine6Test, TheRangeFollowsTheDeviceType)
{
    struct Case {
        std::uint8_t type;
        int last;
    };
    // The range of 4 to 4 asked for has no effect: this engine covers channel 1 up to the last one
    // of the type. The types run on one engine, so the range must also grow again, from 2 back to
    // 3 and 6.
    for (const Case c : {Case{0, 5}, {3, 3}, {9, 2}, {12, 3}, {7, 6}}) {
        engine->SetDeviceType(c.type);
        engine->SetFirstChannel(4);
        engine->SetLastChannel(4);
        EXPECT_EQ(engine->FirstChannel(), 1) << int(c.type);
        EXPECT_EQ(engine->LastChannel(), c.last) << int(c.type);
    }
}

TEST_F(Engine6Test, ResistanceModulesServeTheChannelsOfTheFamily)
{
    struct Case {
        std::uint8_t type;
        std::array<int, 3> sensorOfModule; // channel 1 of GRX1..3 after the point (0: untouched)
        std::array<bool, 7> referenced;    // channels 1..6 with a reference temperature
    };
    // Types 3 and 12 have three channels, which GRX1 and GRX2 cover, so GRX3 stays at 0 and
    // channels 4 to 6 get no reference. Type 7 needs all three modules for its six channels.
    const Case cases[] = {
        {3, {2, 2, 0}, {false, true, true, true, false, false, false}},
        {7, {2, 2, 2}, {false, true, true, true, true, true, true}},
        {12, {2, 2, 0}, {false, true, true, true, false, false, false}},
    };
    for (const Case& c : cases) {
        SetUp(); // a fresh engine and modules for each family
        zeb.ohms = 635.4; // about 70 °C
        selectDevice(c.type);
        // Sensor 2 is chosen so that a module the step has set differs from an untouched one,
        // which reads 0.
        engine->SetSensor(2);
        engine->StartTemperature(1);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(engine->GRX(n)->GetSensor(1), c.sensorOfModule[std::size_t(n - 1)]) << int(c.type) << " " << n;
        // A reference temperature of 0 means that no module served the channel. Element 0 of the
        // table is unused, so channels index it directly.
        for (int channel = 1; channel <= 6; ++channel)
            EXPECT_EQ(engine->Results().Point(channel, 1).To != 0, c.referenced[std::size_t(channel)])
                << int(c.type) << " " << channel;
    }
    // GRX2 serves channel 3 of the 03x on its first channel only.
    SetUp();
    selectDevice(3);
    engine->StartTemperature(1);
    EXPECT_EQ(engine->GRX(2)->GetSensor(2), 0);
}

TEST_F(Engine6Test, VerificationsWithoutTheirModulesOrReferencesAreRefusedUntouched)
{
    struct Case {
        std::uint8_t type;
        bool freeSecond;
        std::function<void(TPoverka6&)> run;
        const char* error;
    };
    auto temperature = [](TPoverka6& e) { e.MeasureTemperature(); };
    auto flow = [](TPoverka6& e) { e.MeasureConsumption(); };
    auto pressure = [](TPoverka6& e) { e.MeasurePressure(); };
    auto heat = [](TPoverka6& e) { e.MeasureWarm(); };
    // The order matters: one engine serves every row, and modules once freed are not put back.
    // Rows that need them come first. The last row shows that lacking pressure channels is
    // reported ahead of the missing module.
    const Case cases[] = {
        {9, false, temperature, "ЛУМ: поверка температуры всех каналов сразу не предусмотрена"},
        {9, false, heat, "ЛУМ: поверка температуры всех каналов сразу не предусмотрена"},
        {0, false, temperature, "НОРК-010м: поверка температуры всех каналов сразу не предусмотрена"},
        {0, false, heat, "НОРК-010м: поверка температуры всех каналов сразу не предусмотрена"},
        {7, true, temperature, "TPoverka6 - нет модуля ГРХ-2"},
        {7, true, flow, "TPoverka6 - нет модуля ГИХ-2"},
        {7, true, pressure, "TPoverka6 - нет модуля ГКХ-2"},
        {7, true, heat, "TPoverka6 - нет модуля ГРХ-2"},
        {3, true, flow, "TPoverka6 - нет модуля ГРХ-2"},
        {3, true, pressure, "У данного НОРК отсутствуют каналы давления"},
    };
    for (const Case& c : cases) {
        if (c.freeSecond)
            engine->FreeSecondModules();
        selectDevice(c.type);
        EXPECT_EQ(errorOf([&] { c.run(*engine); }), c.error) << int(c.type);
    }
    pumpUntil([&] { return zeb.rec->calls.empty() && nor.rec->calls.empty(); });
    EXPECT_TRUE(zeb.sent.empty());
    EXPECT_TRUE(nor.sent.empty());
}
