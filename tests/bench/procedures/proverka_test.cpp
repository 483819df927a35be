// The calibrating procedures of the 022 and 024 on answered recording lines: the primary
// converter's start and reference resistance, the calibration-mode check, the device's clock
// from one reading, the 022's transit mode and system command, the primary serial and the
// statistics connection.

#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/procedures/proverka22.h"
#include "bench/procedures/proverka24.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <fstream>
#include <type_traits>

using namespace brenmo::zeb;
using brenmo::DialogService;
using brenmo::ScopedDialogService;
using brenmo::ScriptedDialogService;
using brenmo::Variant;

namespace {

// Addresses of the 024's calculator board.
constexpr int kPiCommand = 0x0041, kPiErrors = 0x0016, kMode = 0x0044;
constexpr int kSerial24 = 0x8022, kPrimarySerial = 0x8006, kClock24 = 0x8000;
// Channels count from 1 and their reference registers lie 8 apart: channel 1 gives 0xC068, channel
// 6 gives 0xC068 + 40 = 0xC090.
constexpr int referenceOhm(int channel) { return 0xC068 + 8 * (channel - 1); }
// The 022's boards: the calculator board's transit byte, the measuring board's system command.
constexpr int kTransit = 0x00D8, kSystemCommand = 0x0003, kClock22 = 0x8002;

// Both box texts are compared for exact equality, so a change of wording or punctuation in the
// procedures has to be repeated here.
const QString kModeBox = QStringLiteral("Прибор не находится в режиме \"КАЛИБРОВКА\"!");
const QString kPrimaryBox = QStringLiteral("Не удалось инициализировать ПП");

// Pumps until DONE holds or a generous bound runs out.
bool pumpUntil(const std::function<bool()>& done)
{
    // The time limit is part of the wait condition, so WaitUntil ends after about 20 seconds even
    // if done never holds. done is then asked once more to tell success from timeout, so it must
    // give the same answer when called again.
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return done() || clock.elapsed() > 20000; });
    return done();
}

// The using-declarations make the named members of Base public and inherit its constructors, so a
// test can put its own clock in FClock and read the report switches without any change to the
// procedure class.
template <class Base>
class Exposed : public Base {
public:
    using Base::Base;
    using Base::FClock;
    using Base::FPressureReport;
    using Base::FWarmReport;
};

// Stands in for the temperature frame. The name and the calibration go into one list, so a test
// can check their order as well as their presence, while Setup keeps just the latest settings it
// was given.
class FakeTFrame : public ITemperatureCalibrationFrame {
public:
    std::vector<std::string> calls;
    TTemperatureCalibrationSetup setup;
    void SetDeviceName(const QString& name) override { calls.push_back("name " + name.toStdString()); }
    void Setup(const TTemperatureCalibrationSetup& s) override { setup = s; }
    TCalibrationPoint Point(int, int) const override { return {}; }
    void Calibrate() override { calls.push_back("calibrate"); }
    void Stop() override {}
};

// The pressure counterpart of FakeTFrame, with its own list: the order between the two frames has
// to be checked through the log and the steps instead.
class FakePFrame : public IPressureCalibrationFrame {
public:
    std::vector<std::string> calls;
    TPressureCalibrationSetup setup;
    void SetDeviceName(const QString& name) override { calls.push_back("name " + name.toStdString()); }
    void Setup(const TPressureCalibrationSetup& s) override { setup = s; }
    TCalibrationPoint Point(int, int) const override { return {}; }
    void Calibrate() override { calls.push_back("calibrate"); }
    void Stop() override {}
};

// Fixture shared by the 022 and 024 tests. The base class is a dependent template, so its members
// need this-> in here; the tests themselves derive from a concrete type and name them directly.
template <class Procedure>
class ProverkaTest : public testing_support::EngineTest<Exposed<Procedure>> {
protected:
    void SetUp() override
    {
        // The base part must run first, because the lines after it already use the engine.
        testing_support::EngineTest<Exposed<Procedure>>::SetUp();
        this->engine->FOnLog = [this](const QString& line) { log.push_back(line.toStdString()); };
        // The wizard takes the serials before any step.
        this->engine->SetZavodNumber(QStringLiteral("24002"));
        // The branch is dropped at compile time for the 022, so that procedure does not need a
        // SetPrimarySerial for the fixture to build.
        if constexpr (std::is_same_v<Procedure, TProverka24>)
            this->engine->SetPrimarySerial(QStringLiteral("2417"));
    }

    // The clock is read once for time and date: a step at the last moment of a day writes
    // that day, not the next day's date with the old time.
    void expectOneClockReading(int clockReg)
    {
        const QDateTime lastMoment(QDate(2026, 12, 31), QTime(23, 59, 59, 999));
        int readings = 0;
        // The first reading is 31.12.2026 23:59:59.999 and each later one is 1 ms on, already
        // 01.01.2027 00:00:00.000. Code that took the date and the time from separate readings
        // would therefore mix two days.
        this->engine->FClock = [&] { return ++readings == 1 ? lastMoment : lastMoment.addMSecs(1); };
        this->engine->SetDeviceTimeAndSerial();
        EXPECT_EQ(readings, 1);
        // Taken before the recording is cleared, to be compared with a second run in which the
        // clock stands still.
        const std::vector<std::string> crossing = this->nor.writesTo(clockReg);

        this->nor.sent.clear();
        this->engine->FClock = [&] { return lastMoment; };
        this->engine->SetDeviceTimeAndSerial();
        EXPECT_EQ(this->nor.writesTo(clockReg), crossing);
        // Two empty lists would also be equal, so the comparison proves something only if the
        // clock was written at all.
        EXPECT_FALSE(crossing.empty());
        EXPECT_EQ(log.back(), "Установка времени & заводского номера прибора");
    }

    ScriptedDialogService dialogs;
    // Declared after the dialogs it refers to, so it is built after them and destroyed before
    // them.
    ScopedDialogService dialogScope{dialogs};
    std::vector<std::string> log;
};

using Proverka24Test = ProverkaTest<TProverka24>;
using Proverka22Test = ProverkaTest<TProverka22>;

// Values for selectDevice. The 022 needs two of them because SendSystemCommand3 fails with 6
// selected and sends its command with 4.
constexpr std::uint8_t k024 = 11, k022 = 6, k022Primary = 4;

} // namespace

TEST_F(Proverka24Test, ThePrimaryConverterIsStartedAgainOnRetryThenGetsTheReferenceResistance)
{
    struct Case {
        const char* ini;       // the bench ini before the step
        const char* written;   // what the reference registers get
        const char* keptRop;   // what the ini keeps
    };
    // Without a stored value the step uses 500 and saves it. A stored 487,5 with a decimal comma
    // is accepted, written to the registers as 487.5 and saved back with a point.
    const Case cases[] = {
        {"", "4:500", "500"},
        {"[Proverka]\nRop=487,5\n", "4:487.5", "487.5"},
    };
    for (const Case& c : cases) {
        ini.write(c.ini);
        selectDevice(k024);
        // Cleared after the device is selected, so that the first recorded request further down
        // belongs to the step itself.
        nor.sent.clear();
        dialogs.clear();
        // The converter reports errors after its first start; the operator retries.
        nor.values[kPiErrors] = Variant::ui1(1);
        // The errors vanish while the box is on screen, so the check that follows Retry finds 0
        // and no second box is needed.
        dialogs.onBox([&](const ScriptedDialogService::Box&) { nor.values[kPiErrors] = Variant::ui1(0); });
        dialogs.answerNext(DialogService::Retry);
        engine->InitPrimaryConverter();

        ASSERT_EQ(dialogs.boxes().size(), 1u) << c.ini;
        EXPECT_EQ(dialogs.boxes()[0].text, kPrimaryBox);
        EXPECT_EQ(dialogs.boxes()[0].icon, DialogService::Icon::Error);
        EXPECT_EQ(dialogs.boxes()[0].buttons, unsigned(DialogService::Abort | DialogService::Retry));
        // One command from the first start and one after Retry: the retry starts the converter
        // again and does not merely reread its errors.
        EXPECT_EQ(nor.writesTo(kPiCommand).size(), 2u) << c.ini;
        for (int channel = 1; channel <= 6; ++channel)
            EXPECT_EQ(nor.writesTo(referenceOhm(channel)), std::vector<std::string>{c.written}) << channel;
        EXPECT_EQ(ini.ini().ReadString("Proverka", "Rop", "").toStdString(), c.keptRop) << c.ini;
        // Serial and clock come first, then the converter's start, then the primary serial with
        // the references.
        ASSERT_FALSE(nor.sent.empty());
        // The first and last requests pin both ends of the sequence: the device serial opens it
        // and the reference of channel 6 closes it.
        EXPECT_EQ(nor.sent.front().reg, kSerial24);
        EXPECT_EQ(nor.writesTo(kPrimarySerial), std::vector<std::string>{"19:2417"});
        EXPECT_EQ(nor.sent.back().reg, referenceOhm(6));
    }
}

TEST_F(Proverka24Test, AbortWhileThePrimaryConverterReportsErrorsEndsTheStepBeforeTheReferences)
{
    selectDevice(k024);
    nor.values[kPiErrors] = Variant::ui1(4);
    dialogs.answerNext(DialogService::Abort);
    LastErr.Clear();
    EXPECT_THROW(engine->InitPrimaryConverter(), std::exception);
    EXPECT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_TRUE(nor.writesTo(referenceOhm(1)).empty());
    // The default of 500 is not saved either, unlike in a step that runs to its end.
    EXPECT_FALSE(ini.ini().ValueExists("Proverka", "Rop"));
}

TEST_F(Proverka24Test, CalibrationWaitsForTheCalibrationModeThenCalibratesAllChannelsAsPt500)
{
    selectDevice(k024);
    engine->SetVersion(QStringLiteral("НОРК-024 76.30.02"));
    FakeTFrame t;
    FakePFrame p;
    engine->SetCalibrateTFrame(&t);
    engine->SetCalibratePFrame(&p);
    engine->SetSensor(1);
    // Two readings in mode 0; the operator switches the device over after the second box.
    nor.values[kMode] = Variant::ui1(0);
    // Trace: mode 0, first box, Retry; mode 0 again, second box, during which the mode becomes 3,
    // Retry; mode 3, calibration goes on. That makes two boxes and three readings of the mode.
    int boxes = 0;
    dialogs.onBox([&](const ScriptedDialogService::Box&) {
        if (++boxes == 2)
            nor.values[kMode] = Variant::ui1(3);
    });
    dialogs.answerNext(DialogService::Retry);
    dialogs.answerNext(DialogService::Retry);
    engine->CalibrateChannels();

    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0].text, kModeBox);
    int modeReads = 0;
    // The comparison adds 1 for each read of the mode register and 0 for any other request.
    for (const testing_support::TRequest& r : nor.sent)
        modeReads += r.verb == "ReadInputRegs" && r.reg == kMode;
    EXPECT_EQ(modeReads, 3);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"name НОРК-024 76.30.02", "calibrate"}));
    EXPECT_EQ(p.calls, (std::vector<std::string>{"name НОРК-024 76.30.02", "calibrate"}));
    // The engine was given sensor 1 and the frame gets 2, so the frame's number is not a plain
    // copy of the engine's.
    EXPECT_EQ(t.setup.sensor, 2);
    EXPECT_EQ(t.setup.w100, 1);
    EXPECT_EQ(t.setup.targetGoal, 3);
    EXPECT_EQ(t.setup.channelA, 1);
    EXPECT_EQ(t.setup.channelB, 6);
    EXPECT_EQ(p.setup.minCurrent, 0);
    EXPECT_EQ(p.setup.maxCurrent, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"Калибровка каналов температуры", "Калибровка каналов давления"}));
    // Temperature is finished before pressure, in the steps as in the log.
    EXPECT_EQ(steps, (std::vector<int>{psTemperatureCalibrated, psPressureCalibrated}));

    // Abort at the box: nothing is calibrated.
    nor.values[kMode] = Variant::ui1(1);
    t.calls.clear();
    dialogs.clear();
    dialogs.answerNext(DialogService::Abort);
    EXPECT_THROW(engine->CalibrateChannels(), std::exception);
    // The name reaches the frame before the mode is checked, so it is recorded even when the
    // operator aborts; what must be absent is the calibrate call.
    EXPECT_EQ(t.calls, std::vector<std::string>{"name НОРК-024 76.30.02"});
}

TEST_F(Proverka24Test, PrimarySerialTakesOnlyAWholeNumberThatIsNotNegative)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"24017", ""},
        {"24a", " '24a' - не целое число"},
        {"-1", "Серийный номер не может быть быть отрицательным числом."},
    };
    // The cases share one engine and the valid number comes first, so the check after the loop
    // shows that the two refused texts left 24017 in place.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { engine->SetPrimarySerial(QString::fromUtf8(c.text)); }), c.error) << c.text;
    EXPECT_EQ(engine->PrimarySerial().toStdString(), "24017");
}

TEST_F(Proverka24Test, TheDevicesClockIsSetFromOneReading)
{
    selectDevice(k024);
    expectOneClockReading(kClock24);
    // A single write is left because the helper clears the recording between its two runs.
    EXPECT_EQ(nor.writesTo(kSerial24), std::vector<std::string>{"19:24002"});
}

TEST_F(Proverka22Test, TheDevicesClockIsSetFromOneReading)
{
    selectDevice(k022);
    expectOneClockReading(kClock22);
}

TEST_F(Proverka22Test, TransitModeIsAwaitedAndSystemCommand3GoesOnlyToAMeasuringBoard)
{
    selectDevice(k022);
    engine->EnterTransitMode();
    EXPECT_EQ(nor.writesTo(kTransit).size(), 1u);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the method's name, whatever follows it.
    EXPECT_EQ(errorOf([&] { engine->SendSystemCommand3(); }).rfind("TProverka22.SendSystemCommand3", 0), 0u);

    selectDevice(k022Primary);
    engine->SendSystemCommand3();
    // The command need not be out yet when the call returns, so events are pumped until the write
    // shows up.
    ASSERT_TRUE(pumpUntil([&] { return !nor.writesTo(kSystemCommand).empty(); }));
    EXPECT_EQ(nor.writesTo(kSystemCommand), std::vector<std::string>{"17:64"});
}

TEST_F(Proverka22Test, StatisticsSwitchTheSpreadsheetReportsOffAndNeedTheirDatabase)
{
    EXPECT_EQ(engine->FWarmReport, 1);
    EXPECT_EQ(engine->FPressureReport, 1);
    EXPECT_FALSE(engine->Statistics());

    ini.write("[Proverka]\nStatistics=1\n");
    // The setting and the database are looked at during construction, so a new procedure is
    // needed: the fixture's engine was built before the ini was written.
    const std::string error = errorOf([] { TProverka22 procedure; });
    EXPECT_NE(error.find("statistics.sqlite"), std::string::npos) << error;

    // The temporary stream creates the file and closes it at the end of the statement. An empty
    // file is enough for the constructor to succeed.
    std::ofstream((programDir.path() + QStringLiteral("/statistics.sqlite")).toStdString()); // an empty database
    Exposed<TProverka22> procedure;
    EXPECT_TRUE(procedure.Statistics());
    EXPECT_NE(procedure.StatisticsConnection(), nullptr);
    EXPECT_EQ(procedure.FWarmReport, 0);
    EXPECT_EQ(procedure.FPressureReport, 0);
}

TEST_F(Proverka24Test, TheDevicesProgrammingCommandIsFollowedByAPauseOf2Seconds)
{
    constexpr int kProgramming = 0x0200;
    selectDevice(k024);
    engine->StartDeviceProgramming();
    EXPECT_EQ(nor.writesTo(kProgramming).size(), 1u);
    EXPECT_EQ(count("ждем-с..."), 2);
    // The command's answer raises nothing: the next awaited request still ends its wait.
    engine->SetDeviceTimeAndSerial();
    EXPECT_EQ(nor.writesTo(kSerial24), std::vector<std::string>{"19:24002"});
}

TEST_F(Proverka22Test, TheProgrammerIsLookedForWithTheShortFormAndTheStepIsLogged)
{
    // No programmer installed: the short form's text, the step in the log, the flash counted as
    // failed until an answer says otherwise.
    QTemporaryDir noProgrammer;
    ::setenv("BRENMO_BOOTLOAD_DIR", noProgrammer.path().toLocal8Bit().constData(), 1);
    // Set to false first, so that true at the end can come only from the ProgramFirmware call.
    engine->SetProgrammingFailed(false);
    const std::string error = errorOf([&] {
        engine->ProgramFirmware(QStringLiteral("project2"), QStringLiteral("Программирование модуля ПП"));
    });
    ::unsetenv("BRENMO_BOOTLOAD_DIR");
    EXPECT_EQ(error, "Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.");
    // The step is logged although the programmer is not found, so a log line does not mean that
    // the flash took place.
    EXPECT_EQ(log, std::vector<std::string>{"Программирование модуля ПП"});
    EXPECT_TRUE(engine->ProgrammingFailed());
}
