// TProverkaLUM on the recording server clients of the engine tests, a recording spreadsheet and
// scripted dialogs: the entered values and their limits, the single operations of the manual
// pages, the automatic check's limits in both modes, the clock, archive and EEPROM verdicts,
// the stop, the report's macro sequence and the statistics connection.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/lum.h"
#include "bench/procedures/proverka_lum.h"
#include "platform/qt/scripted_dialog_service.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "platform/statistics/statistics_database.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QTimeZone>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;
namespace sheet = brenmo::sheet;

// Input and holding registers the fake device answers.
constexpr int kMode = 0x0000, kArchive = 0x0016, kEepromReadErrors = 0x4003, kMeasureCount = 0x8000;
constexpr int kClock = 0x8004, kEepromTimeouts = 0x800C, kEepromWriteErrors = 0x800E, kPulseCount = 0x8010;
constexpr int kVolumeWhole = 0x8036, kResistance = 0xC000, kQuartz = 0x8002, kFrequency = 0xC018;
constexpr int kFlowRate = 0xC01A, kVolumeFraction = 0xC028;
// The two current channels lie two registers apart: current(1) is 0xC006 and current(2) is 0xC008.
constexpr int current(int ch) { return 0xC006 + 2 * (ch - 1); }

// Makes the inherited constructors usable here and opens the procedure's FClock, so a test decides
// what the PC's time is.
class TestLUM : public TProverkaLUM {
public:
    using TProverkaLUM::TProverkaLUM;
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
    void Report() { StartReport(); }
};

// A calibration frame that shows fixed points: references 30, 70, 130 with the device 0.1 above.
template <class Interface, class SetupData>
class FakeFrame : public Interface {
public:
    SetupData setup;
    bool calibrated = false;
    // Runs inside Calibrate, so a test can act while the procedure is in the middle of its
    // calibration step; left empty, Calibrate returns at once.
    std::function<void()> duringCalibrate;
    void SetDeviceName(const QString&) override {}
    void Setup(const SetupData& s) override { setup = s; }
    void Calibrate() override
    {
        // Set before the hook runs, so the flag holds even when the hook waits or ends in an
        // exception.
        calibrated = true;
        if (duringCalibrate)
            duringCalibrate();
    }
    void Stop() override { stopped = true; }
    // The channel is ignored and the point is a zero-based index that must stay within 0..2. Point
    // 2, for example, gives reference 130, reading 130.1 and 0.03 as the third value, which is
    // where the 0.01, 0.02, 0.03 of the EdP macro come from.
    TCalibrationPoint Point(int, int point) const override
    {
        static constexpr double kReference[] = {30, 70, 130};
        return {kReference[point], kReference[point] + 0.1, 0.01 * (point + 1)};
    }
    // Nothing in the frame clears this again; a test that uses one frame for several runs has to
    // do it.
    bool stopped = false;
};
using FakeTFrame = FakeFrame<ITemperatureCalibrationFrame, TTemperatureCalibrationSetup>;
using FakePFrame = FakeFrame<IPressureCalibrationFrame, TPressureCalibrationSetup>;

// A good LUM: the reference resistance, 500 Hz, the currents the current module gives, 1000
// pulses counted of 1000, 720 m³/h, a clock as the PC's and EEPROM counters at 0.
struct TDevice {
    double resistance = 500;
    double frequency = 500;
    // In mA, added on both channels to the current the module is set to, so it is exactly the
    // deviation the check measures.
    double currentOffset = 0;
    double volume = 1.0; // m³ after 1000 pulses of weight 1
    int pulseCount = 1000;
    // The value the check expects for this device: the report then shows a flow deviation of 0,
    // and the upper limit of 756 lies 5 % above it.
    double flowRate = 720;
    // Seconds the device's clock is ahead of the PC's; negative means behind.
    qint64 clockOffset = 0;
};

class ProverkaLUMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object, the program folder and the time scale come before makeWork,
        // because making the procedure already depends on its surroundings: with statistics
        // switched on it looks for its database and throws when there is none.
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        SetProcedureTimeScale(1000);
        zeb.floatsAreOhms = true;
        zeb.ohms = 500;
        work = makeWork();
    }

    void TearDown() override
    {
        // The procedure goes first, while the program folder is still set. Its callbacks write to
        // states and log, which are declared after work and would otherwise be destroyed before
        // it.
        work.reset();
        // The time scale is not a member of the fixture, so it would stay in force for later tests
        // if it were not put back.
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // Builds a procedure wired to the two fake lines, the modules on zeb and the LUM on nor. It
    // can be called again within a test; each procedure made then adds to the same recording,
    // states and log.
    std::unique_ptr<TestLUM> makeWork()
    {
        // The factory holds its own shared pointer to the recording, so the recording lives at
        // least as long as the procedure that may open it.
        auto w = std::make_unique<TestLUM>([rec = recording] { return rec->open(); });
        w->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        w->FOnLog = [this](const QString& s) { log.push_back(s.toStdString()); };
        w->SetVersion(std::uint8_t(9));
        w->SetZavodNumber(QStringLiteral("1234"));
        // The function reads the fixture's time at each call, so the PC and the fake device take
        // their time from the same variable.
        w->SetClock([this] { return now; });
        // GRX gets address 1, GIX 2 and GKX 3. The device has address 7 on its own line.
        int address = 1;
        for (TModuleDriver* m : std::initializer_list<TModuleDriver*>{&w->GRX(), &w->GIX(), &w->GKX()}) {
            m->SetMBManager(&zeb.manager);
            m->SetMBAddress(address++);
            // The identification request travels over the line to the address just set, so it has
            // to come after both.
            m->RequestQID();
        }
        TNORKBase* lum = w->Device();
        lum->SetMBManager(&nor.manager);
        lum->SetMBAddress(7);
        lum->RequestQID();
        // Answers with the device last given to answerAs. A test that wants another one must call
        // answerAs after makeWork, not before.
        answerAs(device);
        return w;
    }

    // The fake device answers as D, the currents following the current module.
    void answerAs(const TDevice& d)
    {
        // The copy is needed because the read handler below takes the clock and current offsets
        // from the member long after this call has returned.
        device = d;
        nor.values[kResistance] = Variant::r4(float(d.resistance));
        nor.values[kFrequency] = Variant::r4(float(d.frequency));
        // The device reports its volume in two registers: 0.999 m³ is answered as 0 and 0.999,
        // 1.001 m³ as 1 and 0.001.
        const double whole = std::floor(d.volume);
        nor.values[kVolumeWhole] = Variant::ui4(std::uint32_t(whole));
        nor.values[kVolumeFraction] = Variant::r4(float(d.volume - whole));
        nor.values[kPulseCount] = Variant::ui4(std::uint32_t(d.pulseCount));
        nor.values[kFlowRate] = Variant::r4(float(d.flowRate));
        // These registers are worked out at the moment of reading, since their values change
        // during a run. The handler goes through work, so a current register may be read only once
        // the new procedure has been stored there.
        nor.beforeRead = [this](int reg) {
            // Each read gives the next number, so the device looks as if it had finished another
            // measurement every time it is asked.
            if (reg == kMeasureCount)
                nor.values[kMeasureCount] = Variant::ui4(counter++);
            if (reg == kClock)
                nor.values[kClock] = Variant::ui4(std::uint32_t(
                    ClockSeconds(now.date(), now.time()) + double(device.clockOffset)));
            // The answer follows whatever current the module is set to at this moment, so with an
            // offset of 0 both channels agree with the module at each point.
            for (int ch = 1; ch <= 2; ++ch)
                if (reg == current(ch))
                    nor.values[reg] = Variant::r4(float(work->GKX().GetCurrent(ch) + device.currentOffset));
        };
    }

    // The values lie inside the accepted limits (quartz 32748 to 32788 Hz, current 0 to 20 mA),
    // and the report is expected to repeat them as typed.
    void enterValues()
    {
        work->SetOporRes(QStringLiteral("500"));
        work->SetQuartzFreq(QStringLiteral("32768.5"));
        work->SetCurrent(QStringLiteral("12.5"));
    }

    // The report is finished after RunCheck has returned, and state 9 brings its outcome. A 9 left
    // in states from an earlier run would end the wait at once, so a test that runs several checks
    // clears states in between.
    void runCheck()
    {
        work->RunCheck();
        WaitUntil([&] { return !states.empty() && states.back().code == 9; });
    }

    // Macro names of the report, in order.
    std::vector<std::string> macroNames() const
    {
        std::vector<std::string> names;
        // The recording also holds calls that are no macros, such as the opening of the template,
        // and these are skipped.
        for (const auto& call : recording->calls())
            if (call.op == sheet::SpreadsheetCall::Op::Run)
                names.push_back(call.name);
        return names;
    }

    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        // Differs from the empty string on purpose: the operator's abort raises an exception with
        // an empty text, and a test must be able to tell that from no exception at all.
        return "(none)";
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    brenmo::ScriptedDialogService dialogs;
    // Declared after dialogs and therefore destroyed before it, so the scope does not outlive the
    // service it refers to.
    brenmo::ScopedDialogService dialogScope{dialogs};
    AnsweredLine zeb;
    AnsweredLine nor;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    TDevice device;
    std::uint32_t counter = 0;
    // A fixed time in UTC, so neither the real clock nor the time zone of the machine affects the
    // clock verdict.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::UTC);
    std::unique_ptr<TestLUM> work;
    std::vector<TProcedureState> states;
    std::vector<std::string> log;
};

TEST_F(ProverkaLUMTest, EnteredValuesKeepTheirLimits)
{
    struct Case {
        const char* what;
        std::function<void(TProverkaLUM&, const QString&)> set;
        const char* text;
        std::string error; // empty: accepted
    };
    const std::string quartz = "Частота кварца может принимать значения от 32748 до 32788 Гц.";
    const std::string current = "Ток потребления может принимать значения от 0 до 20 мА.";
    auto setQuartz = [](TProverkaLUM& w, const QString& s) { w.SetQuartzFreq(s); };
    auto setCurrent = [](TProverkaLUM& w, const QString& s) { w.SetCurrent(s); };
    auto setOporRes = [](TProverkaLUM& w, const QString& s) { w.SetOporRes(s); };
    // Both edges belong to the range: 32748 passes and 32747.9 does not. A decimal comma is
    // accepted like a point, and blanks around the resistance are ignored, but 500.5 is refused
    // because the resistance must be an integer.
    const Case cases[] = {
        {"quartz low edge", setQuartz, "32748", ""},      {"quartz high edge", setQuartz, "32788,0", ""},
        {"quartz below", setQuartz, "32747.9", quartz},   {"quartz above", setQuartz, "32788.1", quartz},
        {"current 20 mA", setCurrent, "20", ""},          {"current 0 mA", setCurrent, "0", ""},
        {"current above", setCurrent, "20.01", current},  {"current negative", setCurrent, "-0.01", current},
        {"resistance", setOporRes, " 501 ", ""},          {"resistance not integer", setOporRes, "500.5", " '500.5' - не целое число"},
    };
    // The cases share one procedure; this works because only the error of the setter just called
    // is judged, not what earlier cases have stored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = errorOf([&] { c.set(*work, QString::fromUtf8(c.text)); });
        EXPECT_EQ(error, c.error.empty() ? "(none)" : c.error);
    }
}

TEST_F(ProverkaLUMTest, OnlyTheLumIsChecked)
{
    EXPECT_EQ(errorOf([&] { work->SetVersion(std::uint8_t(2)); }), "TProverkaLUM.SetVersion");
    // The refused version leaves the one set by makeWork in place.
    EXPECT_EQ(work->VersionID(), 9);
}

TEST_F(ProverkaLUMTest, ANewReferenceResistanceClearsEveryEarlierResult)
{
    // Zero stands for a passed operation, so the assertions below can tell a cleared result from
    // one that was merely kept.
    work->SetContrastButtonsError(0);
    work->SetCurrentError(0);
    work->SetRS232Check(0);
    work->SetCurrent(QStringLiteral("12"));
    work->SetOporRes(QStringLiteral("498"));
    const TLumResults& r = work->Results();
    EXPECT_FALSE(r.contrastButtonsDone);
    EXPECT_FALSE(r.currentDone);
    // A cleared operation counts as an error, not as passed, until it is done again.
    EXPECT_EQ(r.contrastButtonsError, 1);
    EXPECT_EQ(r.currentText, QStringLiteral("не измерялся"));
    EXPECT_EQ(r.quartzText, QStringLiteral("не измерялась"));
    EXPECT_EQ(r.refResText, QStringLiteral("498"));
}

TEST_F(ProverkaLUMTest, ModeJumpersAreRetriedOrAbortedByTheOperator)
{
    // The device reports mode 1 while mode 2 is asked for, so the first reading fails and brings
    // up the box.
    nor.values[kMode] = Variant::ui1(1);
    // The operator moves the jumper and retries.
    dialogs.answerNext(brenmo::DialogService::Retry);
    dialogs.onBox([&](const brenmo::ScriptedDialogService::Box&) { nor.values[kMode] = Variant::ui1(2); });
    QString result;
    work->CheckModeChange(2, result);
    EXPECT_EQ(result, QStringLiteral("Успешно"));
    EXPECT_EQ(work->Results().modeError, 0);
    // One box means that the reading after the retry was already accepted.
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Ошибка смены режима."));

    // Without the handler the device stays in mode 2, so the request for mode 3 below fails and
    // the scripted answer is Abort.
    dialogs.onBox(nullptr);
    dialogs.answerNext(brenmo::DialogService::Abort);
    QString refused;
    // The abort comes as an exception with an empty text, which errorOf keeps apart from "(none)".
    // The result string is left untouched and the earlier success is overwritten with an error.
    EXPECT_EQ(errorOf([&] { work->CheckModeChange(3, refused); }), "");
    EXPECT_EQ(work->Results().modeError, 1);
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(ProverkaLUMTest, AnyEepromCounterTheStageJudgesFailsItWithTheCounters)
{
    struct Case {
        const char* what;
        int stage, timeouts, writes, reads;
        bool passes;
    };
    // Stage 0 lets read errors pass, stage 1 does not: three read errors with the other counters
    // at 0 are accepted at stage 0 and refused at stage 1. Write errors fail both stages.
    const Case cases[] = {
        {"stage 0 clean", 0, 0, 0, 0, true},       {"stage 0 after a read error", 0, 0, 0, 3, true},
        {"stage 0 write errors", 0, 0, 2, 0, false}, {"stage 1 clean", 1, 0, 0, 0, true},
        {"stage 1 read errors only", 1, 0, 0, 3, false}, {"stage 1 write errors only", 1, 0, 2, 0, false},
        {"stage 1 timeouts", 1, 1, 0, 0, false},
    };
    // One procedure serves all cases, so "stage 1 clean", which follows a failure, also shows that
    // a later success sets the error flag back to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nor.values[kEepromTimeouts] = Variant::ui4(std::uint32_t(c.timeouts));
        nor.values[kEepromWriteErrors] = Variant::ui4(std::uint32_t(c.writes));
        nor.values[kEepromReadErrors] = Variant::ui2(std::uint16_t(c.reads));
        QString result;
        const std::string error = errorOf([&] { work->CheckEEPROMCounters(c.stage, result); });
        if (c.passes) {
            EXPECT_EQ(error, "(none)");
            EXPECT_EQ(result, QStringLiteral("Успешно"));
            EXPECT_EQ(work->Results().eepromParamError, 0);
        } else {
            // The message names all three counters, also those that are 0 and those the stage does
            // not judge.
            EXPECT_EQ(error, fmt::format("Счетчик тайм-аутов ожидания готовности EEPROM = {}, Счетчик ошибок записи EEPROM = {}, "
                                         "Счетчик ошибок чтения параметров из EEPROM при рестарте = {}",
                                         c.timeouts, c.writes, c.reads));
            EXPECT_EQ(work->Results().eepromParamError, 1);
        }
    }
}

TEST_F(ProverkaLUMTest, CountersThatStayAfterTwoResetsAreReported)
{
    // The counter goes on reading 4 after the reset, so the procedure resets once more and then
    // gives up with the counters in its message.
    nor.values[kEepromWriteErrors] = Variant::ui4(4);
    QString result;
    EXPECT_EQ(errorOf([&] { work->ResetCounters(result); }),
              "Счетчик тайм-аутов ожидания готовности EEPROM = 0, Счетчик ошибок записи EEPROM = 4");
    EXPECT_TRUE(work->Results().eepromCounterError);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Сброс счетчиков"), 2);

    nor.values[kEepromWriteErrors] = Variant::ui4(0);
    // Emptied so that the count below covers the second call alone: when the counters read 0 after
    // the first reset, there is no second one.
    log.clear();
    work->ResetCounters(result);
    EXPECT_EQ(result, QStringLiteral("Успешно"));
    EXPECT_FALSE(work->Results().eepromCounterError);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Сброс счетчиков"), 1);
}

TEST_F(ProverkaLUMTest, ModuleCheckWritesTheEnteredValuesAndReportsTheModuleProtocol)
{
    enterValues();
    runCheck();
    // In this mode the entered quartz frequency and reference resistance go into the device, each
    // exactly once.
    EXPECT_EQ(nor.writesTo(kQuartz).size(), 1u);
    EXPECT_EQ(nor.writesTo(kResistance).size(), 1u);
    const TLumResults& r = work->Results();
    EXPECT_TRUE(r.resistancePassed[1]);
    EXPECT_TRUE(r.frequencyPassed[1]);
    EXPECT_TRUE(r.pulseInputPassed[1]);
    EXPECT_TRUE(r.activeModePassed && r.passiveModePassed);
    EXPECT_TRUE(r.clockOK);
    EXPECT_FALSE(r.archiveError);
    EXPECT_FALSE(r.failure);
    // Calibration belongs to the whole-device mode, and no frames are set here.
    EXPECT_FALSE(r.calibrated);

    // The twelve ECurrent calls are six current points on each of two channels.
    const std::vector<std::string> expected = {
        "EWorkPlace", "EZavodNumber", "ESOVersion", "EName", "EDate", "EEEPROM", "EContrastButtons", "ECurResFreq",
        "ERS232", "EModeTime", "EImpMode", "EImp", "EFreq", "EResis", "ECurrent", "ECurrent", "ECurrent", "ECurrent",
        "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "EIsTest"};
    EXPECT_EQ(macroNames(), expected);
    const auto macros = recording->macroCalls();
    EXPECT_NE(std::find(macros.begin(), macros.end(),
                        "Run ECurResFreq(text \"12.5\", text \"500\", text \"32768.5\", text \"0.0000\")"),
              macros.end());
    // Asserted before the path is read, because a state may come without a report.
    ASSERT_TRUE(states.back().report && states.back().report->written);
    EXPECT_EQ(states.back().report->path.filename(), "1234.xls");
    // The first recorded call opens the template, and its name shows which of the two protocols
    // was chosen.
    const auto calls = recording->calls();
    EXPECT_NE(calls.front().name.find("ProtocolLUM.xlt"), std::string::npos);
}

TEST_F(ProverkaLUMTest, AReportThatFailsIsKeptUnderItsIncompleteName)
{
    enterValues();
    // The spreadsheet fails in the middle of the macro sequence. State 9 still arrives and carries
    // the failure, so the wait in runCheck ends as usual.
    recording->failOn(sheet::SpreadsheetCall::Op::Run, "EImpMode");
    runCheck();
    const TReportOutcome& outcome = *states.back().report;
    EXPECT_FALSE(outcome.written);
    EXPECT_NE(outcome.error.toStdString().find("EImpMode"), std::string::npos);
    // The serial number's own name must stay free, so that a partly filled protocol cannot be
    // taken for the finished one.
    EXPECT_TRUE(std::filesystem::exists(work->ReportDir() / "1234_incomplete.xls"));
    EXPECT_FALSE(std::filesystem::exists(work->ReportDir() / "1234.xls"));
}

TEST_F(ProverkaLUMTest, WholeDeviceCalibratesChecksTheFlowAndReportsItsProtocol)
{
    FakeTFrame tFrame;
    FakePFrame pFrame;
    work->SetCalibrateTFrame(&tFrame);
    work->SetCalibratePFrame(&pFrame);
    work->SetPribor(true);
    work->SetCurrent(QStringLiteral("12.5"));
    runCheck();
    // A whole device keeps its own quartz and resistance settings; the check must not write them.
    EXPECT_TRUE(nor.writesTo(kQuartz).empty());
    EXPECT_TRUE(nor.writesTo(kResistance).empty());
    ASSERT_TRUE(tFrame.calibrated && pFrame.calibrated);
    // Temperature is calibrated on one channel and pressure on two, which is why the report has
    // one EdT but two EdP calls.
    EXPECT_EQ(tFrame.setup.channelB, 1);
    EXPECT_EQ(tFrame.setup.check, std::optional<bool>(true));
    EXPECT_EQ(pFrame.setup.channelB, 2);
    EXPECT_EQ(pFrame.setup.targetGoal, 2);
    EXPECT_EQ(pFrame.setup.minCurrent, 1);

    const TLumResults& r = work->Results();
    EXPECT_TRUE(r.calibrated);
    EXPECT_TRUE(r.flowPassed[1]);
    // The fake frame shows 130.1 for 130 and the like; the difference of such doubles is not
    // exactly 0.1, hence the tolerance.
    EXPECT_NEAR(r.temperatureDifference[1][2], 0.1, 1e-9);
    std::vector<int> codes;
    for (const auto& s : states)
        codes.push_back(s.code);
    // Two states announce steps before the final one. Comparing the whole list also catches a
    // state sent twice or out of order.
    EXPECT_EQ(codes, (std::vector<int>{2, 3, 9}));

    // Compared with the module protocol, ECur replaces ECurResFreq, the flow and temperature
    // macros are added, and each channel's six ECurrent calls are followed by its EdP.
    const std::vector<std::string> expected = {
        "EWorkPlace", "EZavodNumber", "ESOVersion", "EName", "EDate", "EEEPROM", "EContrastButtons", "ECur", "ERS232",
        "EModeTime", "EImpMode", "EImp", "EFreq", "EdQ", "EResis", "ETo", "EdT", "ECurrent", "ECurrent", "ECurrent",
        "ECurrent", "ECurrent", "ECurrent", "EdP", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent", "ECurrent",
        "EdP", "EIsTest"};
    EXPECT_EQ(macroNames(), expected);
    const auto macros = recording->macroCalls();
    // The arguments come straight from the fakes: 30, 70 and 130 are the frame's references, and
    // the flow deviation is 0 because the device shows 720.
    for (const char* call : {"Run ECur(text \"12.5\", text \"0.0000\")", "Run EdQ(double 0, int 1)",
                             "Run ETo(double 30, double 70, double 130, int 1)", "Run EdP(double 0.01, double 0.02, double 0.03, int 2)"})
        EXPECT_NE(std::find(macros.begin(), macros.end(), call), macros.end()) << call;
    EXPECT_NE(recording->calls().front().name.find("protocolLUMPribor.xlt"), std::string::npos);
}

TEST_F(ProverkaLUMTest, MeasurementsAreJudgedAtTheirLimits)
{
    FakeTFrame tFrame;
    FakePFrame pFrame;
    struct Case {
        const char* what;
        std::function<void(TDevice&)> change;
        std::function<bool(const TLumResults&)> passed;
        bool passes;
    };
    const auto frequency = [](const TLumResults& r) { return bool(r.frequencyPassed[1]); };
    // All six points on both channels must pass. The offset shifts every one of them, so a current
    // outside the limit cannot hide behind a good channel.
    const auto pressure = [](const TLumResults& r) {
        for (int q = 1; q <= 6; ++q)
            if (!r.pressurePassed[std::size_t(q)][1] || !r.pressurePassed[std::size_t(q)][2])
                return false;
        return true;
    };
    const auto modes = [](const TLumResults& r) { return r.activeModePassed && r.passiveModePassed; };
    const auto flow = [](const TLumResults& r) { return bool(r.flowPassed[1]); };
    const auto resistance = [](const TLumResults& r) { return bool(r.resistancePassed[1]); };
    const auto pulses = [](const TLumResults& r) { return bool(r.pulseInputPassed[1]); };
    const auto clock = [](const TLumResults& r) { return r.clockOK; };
    // Each limit is tried on its last good value and just beyond it. Against 500 Hz, 600 is 20 %
    // too much; against 720 m³/h, 756 is 5 %; against a resistance of 500, 525 is 5 %. The pulse
    // counter may miss one pulse, while the pulse modes need the exact volume, so 999 passes in
    // one and fails in the other.
    const Case cases[] = {
        {"600 Hz", [](TDevice& d) { d.frequency = 600; }, frequency, true},
        {"600.1 Hz", [](TDevice& d) { d.frequency = 600.1; }, frequency, false},
        {"4 mA too much", [](TDevice& d) { d.currentOffset = 4; }, pressure, true},
        {"4.01 mA too much", [](TDevice& d) { d.currentOffset = 4.01; }, pressure, false},
        {"999 pulses of 1000", [](TDevice& d) { d.volume = 0.999; }, modes, false},
        {"1001 pulses of 1000", [](TDevice& d) { d.volume = 1.001; }, modes, false},
        {"756 m³/h", [](TDevice& d) { d.flowRate = 756; }, flow, true},
        {"756.1 m³/h", [](TDevice& d) { d.flowRate = 756.1; }, flow, false},
        {"resistance 5 % off", [](TDevice& d) { d.resistance = 525; }, resistance, true},
        {"resistance 5.1 % off", [](TDevice& d) { d.resistance = 525.5; }, resistance, false},
        {"pulse counter one short", [](TDevice& d) { d.pulseCount = 999; }, pulses, true},
        {"pulse counter two short", [](TDevice& d) { d.pulseCount = 998; }, pulses, false},
        {"clock 10 s ahead", [](TDevice& d) { d.clockOffset = 10; }, clock, true},
        {"clock 10 s behind", [](TDevice& d) { d.clockOffset = -10; }, clock, true},
        {"clock 11 s ahead", [](TDevice& d) { d.clockOffset = 11; }, clock, false},
        {"clock an hour behind", [](TDevice& d) { d.clockOffset = -3600; }, clock, false},
        {"clock half a day ahead", [](TDevice& d) { d.clockOffset = 12 * 3600; }, clock, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the state 9 of the case before would end the wait in runCheck immediately.
        states.clear();
        work = makeWork();
        work->SetCalibrateTFrame(&tFrame);
        work->SetCalibratePFrame(&pFrame);
        work->SetPribor(true);
        // Starts from the good device, so each case departs from it in a single field.
        TDevice changed;
        c.change(changed);
        answerAs(changed);
        runCheck();
        EXPECT_EQ(c.passed(work->Results()), c.passes);
    }
}

TEST_F(ProverkaLUMTest, AnArchiveThatNeverClearsIsAnArchiveError)
{
    enterValues();
    QString result;
    // Done while the archive register still reads as cleared; from the next line on it stays at 1
    // through the whole check.
    work->ResetCounters(result);
    nor.values[kArchive] = Variant::ui1(1);
    // An archive error does not break off the check: it runs on to its report, which then shows
    // the error.
    runCheck();
    EXPECT_TRUE(work->Results().archiveError);
    const auto macros = recording->macroCalls();
    EXPECT_NE(std::find(macros.begin(), macros.end(), "Run EEEPROM(bool true, bool false)"), macros.end());
}

TEST_F(ProverkaLUMTest, ACounterAfterTheArchiveIsClearedFailsTheCheck)
{
    enterValues();
    nor.values[kEepromTimeouts] = Variant::ui4(1);
    // RunCheck is called directly because it throws here, and no final state would come for
    // runCheck to wait for.
    EXPECT_EQ(errorOf([&] { work->RunCheck(); }), "EEPROM");
    EXPECT_TRUE(work->Results().archiveError);
}

TEST_F(ProverkaLUMTest, TheOperatorsStopEndsAnyStep)
{
    FakeTFrame tFrame;
    FakePFrame pFrame;
    work->SetCalibrateTFrame(&tFrame);
    work->SetCalibratePFrame(&pFrame);
    work->SetPribor(true);
    // The operator presses Stop while a step waits: at the pulse-mode check's first status, and
    // while the temperature frame calibrates (pumping, as a real frame does).
    auto stopSoon = [this] { QTimer::singleShot(0, [this] { work->Stop(); }); };
    for (const std::string at : {"pulse", "calibration"}) {
        SCOPED_TRACE(at);
        // The frame is the same in both rounds, so the mark of the first stop has to go before the
        // second.
        tFrame.stopped = false;
        work->FOnMessage = [&](const QString& s) {
            if (at == "pulse" && s.startsWith(QStringLiteral("ГИХ  - задаем импульсную")))
                stopSoon();
        };
        tFrame.duringCalibrate = [&] {
            if (at != "calibration")
                return;
            // The stop is posted to the event loop, and the wait below pumps that loop until the
            // stop has reached the frame.
            stopSoon();
            WaitUntil([&] { return tFrame.stopped; });
        };
        EXPECT_EQ(errorOf([&] { work->RunCheck(); }), kUserAbortText);
        EXPECT_FALSE(work->Running());
        // The pulse-mode check comes before the calibration, so a stop there must keep the frame
        // from being started.
        EXPECT_EQ(tFrame.calibrated, at == "calibration");
        // The stop is passed on to the frame in both rounds, also when it is not calibrating.
        EXPECT_TRUE(tFrame.stopped);
        tFrame.calibrated = false;
    }
    // Outside a check a stop does nothing.
    work->Stop();
    // A flag left set by a stop with nothing to stop would look like an abort to whatever reads it
    // next.
    EXPECT_FALSE(UserAbort);
}

TEST_F(ProverkaLUMTest, FirmwareNeedsTheProgrammerOfTheShortForm)
{
    // An empty folder stands in for the programmer's, so the result does not depend on what is
    // installed on the machine.
    QTemporaryDir noProgrammer;
    ::setenv("BRENMO_BOOTLOAD_DIR", noProgrammer.path().toLocal8Bit().constData(), 1);
    EXPECT_EQ(errorOf([&] { work->ProgramFirmware(); }), "Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.");
    ::unsetenv("BRENMO_BOOTLOAD_DIR");
    ASSERT_NE(work->Programmer(), nullptr);
    EXPECT_FALSE(work->Programmer()->Pending());
}

TEST_F(ProverkaLUMTest, StatisticsNeedTheirDatabaseAndGetNothingWritten)
{
    TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Statistics"), 1);
    EXPECT_THROW(makeWork(), brenmo::StatisticsError);
    // The failed attempt must not leave an empty database behind, or the next start would find a
    // file.
    EXPECT_FALSE(std::filesystem::exists(brenmo::statisticsFilePath(brenmo::StatisticsKind::Lum)));

    const auto file = brenmo::statisticsFilePath(brenmo::StatisticsKind::Lum);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Creating a table makes SQLite write the file, so the procedure finds a real database to
    // open.
    sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const auto before = std::filesystem::last_write_time(file);
    work = makeWork();
    EXPECT_TRUE(work->StatisticsOn());
    enterValues();
    runCheck();
    // The procedure is destroyed before the file time is compared, so a write during its
    // destruction would be noticed too.
    work.reset();
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

} // namespace
