// TProverka24Primary on recording lines: a simulated board answers from what the bench set (the
// current modules' currents, the pulse counts, the clock written in the run, the control
// board's pin), with one defect per case; a recording spreadsheet takes the report. Covered: the
// limits of every check, the board verdict over all checks beside the fault flag, the filter
// coefficients restored whatever ends their point, results cleared at the start of a run, the
// operating-mode refusal, the report's macro sequence, the [Times] keys and the tables.

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/devices/stend20m.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka24_primary.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/procedures/engine_fixture.h"
#include "tests/bench/procedures/programmer_line.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
using brenmo::Variant;
namespace sheet = brenmo::sheet;

constexpr int kBoardAddress = 7;

// Board registers the check reads (the board's own map: holding bytes, input floats and counts).
constexpr int kGlobalErrors = 0x0000;
constexpr int kMode = 0x0004;
constexpr int kKr = 0x0005;
constexpr int kKi = 0x0006;
constexpr int kClock = 0x8002;
// A 32-bit value takes two registers, hence the step of 2; inputs and channels count from 1. The
// four groups follow each other without a gap: input 9's count is at 0x8050 and the frequencies
// begin at 0x8052. An index of 10 would silently name the first register of the next group.
constexpr int PulseCountReg(int i) { return 0x8040 + 2 * (i - 1); }
constexpr int FrequencyReg(int i) { return 0x8052 + 2 * (i - 1); }
constexpr int ResistanceReg(int c) { return 0x8064 + 2 * (c - 1); }
constexpr int CurrentReg(int c) { return 0x8070 + 2 * (c - 1); }
constexpr int kPin = 0x0001; // the control board's

// The filter values the board holds before the check. They differ from each other and from the
// temporary 255, so a swapped or forgotten restore shows in the recorded writes.
constexpr int kKeptKr = 7;
constexpr int kKeptKi = 9;
// Used both as the modules' reading and as the base of the board's own, so a resistance factor of
// 1 means no deviation at all.
constexpr double kGrxOhm = 500;

// How the simulated board deviates from a sound one.
struct TBoardDefects {
    std::array<int, 9> pulseOffset{};
    // The ones must be written out: entries left out of the braces would be 0, which is a dead
    // input and not a sound one.
    std::array<double, 9> frequencyFactor{1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, 6> resistanceFactor{1, 1, 1, 1, 1, 1};
    std::array<double, 6> currentOffset{};
    int clockOffset = 0;        // seconds ahead of what the run wrote
    bool protectionTrips = true;
    // 3 is the mode the check accepts as operating; a board answering 2 is refused after three
    // reads.
    int mode = 3;
};

// The fake board's clock holds what the run wrote; the run's own clock stands still with it
// instead of racing ahead at the test's time scale.
class TStillClockProverka24 : public TProverka24Primary {
public:
    explicit TStillClockProverka24(SpreadsheetFactory factory) : TProverka24Primary(std::move(factory))
    {
        // The capture is evaluated once, when the engine is made, so each later call returns that
        // same moment.
        FClock = [now = NaiveNow()] { return now; };
    }
};

// The simulated board keeps no state of its own. Each read is answered from the writes recorded on
// the lines, the currents set on the GKX modules and the defects, so the engine's own actions
// close the loop.
class Proverka24PrimaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        SetProcedureTimeScale(1000);
        zeb.floatsAreOhms = true;
        zeb.ohms = kGrxOhm;
        // Set once for all engines of a test. Reads of the current registers go through engine, so
        // a board read needs a living engine.
        nor.beforeRead = [this](int reg) { answerBoard(reg); };
    }

    void TearDown() override
    {
        // The engine goes before the lines it is bound to, and before states and lastMessage,
        // which its callbacks write and which are declared after it.
        engine.reset();
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // Makes a bench that is ready to run: a serial, all four reference resistors at 500 and every
    // device bound. An empty serial is not entered at all.
    void makeEngine(const QString& serial = QStringLiteral("24107"))
    {
        engine = std::make_unique<TStillClockProverka24>([rec = recording] { return rec->open(); });
        // The modules take addresses 1 to 7 on the zeb line, so GKX 2 ends up at 7, the board's
        // number. They don't clash, because the board answers on a line of its own.
        int address = 1;
        for (int n = 1; n <= 3; ++n)
            bind(engine->GRX(n), zeb, address++);
        for (int n = 1; n <= 2; ++n)
            bind(engine->GIX(n), zeb, address++);
        for (int n = 1; n <= 2; ++n)
            bind(engine->GKX(n), zeb, address++);
        bind(engine->Stend(), stend, 3);
        engine->SetVersion(std::uint8_t(10));
        bind(*engine->Device(), nor, kBoardAddress);
        if (!serial.isEmpty())
            engine->SetZavodNumber(serial);
        for (auto set : {&TProverka24Primary::SetOporRes9, &TProverka24Primary::SetOporRes10,
                         &TProverka24Primary::SetOporRes22, &TProverka24Primary::SetOporRes23})
            (engine.get()->*set)(QStringLiteral("500"));
        engine->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        engine->FOnMessage = [this](const QString& s) { lastMessage = s.toStdString(); };
    }

    // A template, because the modules, the board and the control board are bound alike but passed
    // as their own types.
    template <class Target>
    static void bind(Target& target, AnsweredLine& line, int address)
    {
        target.SetMBManager(&line.manager);
        target.SetMBAddress(address);
        target.RequestQID();
    }

    // The latest write decides, and a pin not yet written counts as lowered. Writes are recorded
    // as type:value, so the colon in the pattern makes sure the whole value is 1 and not merely
    // its last digit.
    bool pinRaised() const
    {
        const std::vector<std::string> writes = stend.writesTo(kPin);
        return !writes.empty() && writes.back().ends_with(":1");
    }

    // The board's answer to a read of REG, from the bench's state and the defects.
    void answerBoard(int reg)
    {
        // Fills in just the register about to be read. The error bit follows the control board's
        // pin, so the protection trips while the short is on and recovers by itself once the pin
        // is lowered.
        auto& v = nor.values;
        if (reg == kGlobalErrors)
            v[reg] = Variant::i4(pinRaised() && defects.protectionTrips ? 4 : 0);
        else if (reg == kMode)
            v[reg] = Variant::i4(defects.mode);
        else if (reg == kKr)
            v[reg] = Variant::i4(kKeptKr);
        else if (reg == kKi)
            v[reg] = Variant::i4(kKeptKi);
        else if (reg == kClock)
            v[reg] = Variant::ui4(std::uint32_t(writtenClock() + defects.clockOffset));
        for (int i = 1; i <= 9; ++i) {
            if (reg == PulseCountReg(i))
                v[reg] = Variant::ui4(std::uint32_t(TProverka24Primary::PulseCount(i) + defects.pulseOffset[i - 1]));
            if (reg == FrequencyReg(i))
                v[reg] = Variant::r4(float(2000 * defects.frequencyFactor[i - 1]));
        }
        for (int c = 1; c <= 6; ++c) {
            if (reg == ResistanceReg(c))
                v[reg] = Variant::r4(float(kGrxOhm * defects.resistanceFactor[c - 1]));
            // The wiring table tells which GKX module and output feeds this channel. The current
            // is taken at the moment of the read, so the answer follows every point of the
            // rotation and the offset stays the same at each.
            if (reg == CurrentReg(c)) {
                const TChannelSources& s = TBoardCheckBench::kWiring[std::size_t(c - 1)];
                v[reg] = Variant::r4(float(engine->GKX(s.gkx).GetCurrent(s.gkxChannel) + defects.currentOffset[c - 1]));
            }
        }
    }

    // The number after the colon of the last clock write, or 0 before the first one. With no
    // offset the board thus gives back exactly what the run wrote.
    long long writtenClock() const
    {
        const std::vector<std::string> writes = nor.writesTo(kClock);
        if (writes.empty())
            return 0;
        return std::stoll(writes.back().substr(writes.back().find(':') + 1));
    }

    // RunCheck's error text, "" when it ended well.
    std::string run()
    {
        try {
            engine->RunCheck();
        } catch (const std::exception& e) {
            // When the guard broke off a hanging wait, the last message is added. The comparison
            // then fails and its output shows where the run stood.
            return std::string(e.what()) + (guard.fired() ? " (hung at: " + lastMessage + ")" : "");
        }
        return {};
    }

    std::vector<std::string> writtenValues(int reg) const
    {
        std::vector<std::string> out;
        // Drops the type in front of the colon. Should there be no colon, npos + 1 wraps to 0 and
        // the whole text is kept.
        for (const std::string& w : nor.writesTo(reg))
            out.push_back(w.substr(w.find(':') + 1));
        return out;
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb;
    AnsweredLine nor;
    AnsweredLine stend;
    TBoardDefects defects;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<TProverka24Primary> engine;
    std::vector<TProcedureState> states;
    std::string lastMessage;
};

// ---- the checks' limits and the verdicts --------------------------------------------------------

struct TDefectCase {
    // The two verdicts are separate. Failed resistances, frequencies and currents make the board
    // unfit and raise the fault flag; failed pulses, clock and supply protection only make it
    // unfit. The sees function looks at the entry in question, so that a board failed for another
    // reason is noticed.
    const char* name;
    std::function<void(TBoardDefects&)> defect;
    bool fit;
    bool faultFlag;
    std::function<bool(const TProverka24Results&)> sees; // the failed (or passed) entry
};

// googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const TDefectCase& c, std::ostream* out)
{
    *out << c.name;
}

class Proverka24Verdicts : public Proverka24PrimaryTest, public ::testing::WithParamInterface<TDefectCase> {};

TEST_P(Proverka24Verdicts, JudgesEveryCheckAndTheBoardOverAllOfThem)
{
    const TDefectCase& c = GetParam();
    // The defect is in place before the engine exists, and answerBoard looks at it on each read.
    c.defect(defects);
    makeEngine();

    // An unfit board is a result and no error: the run ends normally in every case.
    EXPECT_EQ(run(), "");

    const TProverka24Results& r = engine->Results();
    EXPECT_EQ(engine->BoardFit(), c.fit);
    EXPECT_EQ(engine->FaultFlag(), c.faultFlag);
    EXPECT_TRUE(c.sees(r));
    // Whatever the outcome, the board keeps its own filters.
    EXPECT_EQ(writtenValues(kKr), (std::vector<std::string>{"255", "7", "255", "7", "255", "7"}));
    // Kr is changed and restored at each of the three resistance points, which makes the six
    // writes above. Ki goes the same way at the six current points, which makes 12, the last being
    // the board's own 9.
    EXPECT_EQ(writtenValues(kKi).size(), 12u);
    EXPECT_EQ(writtenValues(kKi).back(), "9");
    EXPECT_FALSE(pinRaised());
    EXPECT_FALSE(engine->Running());
}

// The limits sit between neighbouring cases. At 500 ohm a factor of 1.049 reads 524.5 and passes,
// while 1.051 reads 525.5 and fails, the limit being 525. The names become part of the test names,
// so they must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Boards, Proverka24Verdicts,
    ::testing::Values(
        TDefectCase{"Sound", [](TBoardDefects&) {}, true, false,
                    [](const TProverka24Results& r) {
                        // Looks at the far ends of the tables, such as input 9, resistance point 3
                        // with channel 6 and current point 6 with channel 6, so that a loop ending
                        // too early is noticed.
                        return r.pulsePass[5] && r.devicePulses[5] == 1000 && r.frequencyPass[8] && r.clockPass
                               && r.supplyProtectionPass && r.resistancePass[2][5] && r.pressurePass[5][5];
                    }},
        // Pulse counts pass below 2 pulses off: a failed input fails the board, not the fault flag.
        TDefectCase{"PulseOneOff", [](TBoardDefects& d) { d.pulseOffset[7] = -1; }, true, false,
                    [](const TProverka24Results& r) { return r.pulsePass[7]; }},
        TDefectCase{"PulseTwoOff", [](TBoardDefects& d) { d.pulseOffset[7] = 2; }, false, false,
                    [](const TProverka24Results& r) { return !r.pulsePass[7] && r.pulsePass[6]; }},
        // Resistance within 5 % of the module's.
        TDefectCase{"Resistance1049", [](TBoardDefects& d) { d.resistanceFactor[2] = 1.049; }, true, false,
                    [](const TProverka24Results& r) { return r.resistancePass[0][2]; }},
        TDefectCase{"Resistance1051", [](TBoardDefects& d) { d.resistanceFactor[2] = 1.051; }, false, true,
                    [](const TProverka24Results& r) { return !r.resistancePass[0][2] && !r.resistancePass[2][2]; }},
        // Frequency within 5 % of 2000 Hz, inputs 7-9 too.
        TDefectCase{"Frequency2098", [](TBoardDefects& d) { d.frequencyFactor[8] = 1.049; }, true, false,
                    [](const TProverka24Results& r) { return r.frequencyPass[8]; }},
        TDefectCase{"Frequency2102", [](TBoardDefects& d) { d.frequencyFactor[8] = 1.051; }, false, true,
                    [](const TProverka24Results& r) { return !r.frequencyPass[8]; }},
        // Current within 1 mA (5 % of the 20 mA span) at every point.
        TDefectCase{"Current099", [](TBoardDefects& d) { d.currentOffset[3] = 0.99; }, true, false,
                    [](const TProverka24Results& r) { return r.pressurePass[0][3]; }},
        TDefectCase{"Current101", [](TBoardDefects& d) { d.currentOffset[3] = -1.01; }, false, true,
                    [](const TProverka24Results& r) { return !r.pressurePass[0][3] && !r.pressurePass[5][3]; }},
        TDefectCase{"ClockAhead", [](TBoardDefects& d) { d.clockOffset = 60; }, false, false,
                    [](const TProverka24Results& r) { return !r.clockPass; }},
        TDefectCase{"ClockBehind", [](TBoardDefects& d) { d.clockOffset = -60; }, false, false,
                    [](const TProverka24Results& r) { return !r.clockPass; }},
        TDefectCase{"ProtectionNeverTrips", [](TBoardDefects& d) { d.protectionTrips = false; }, false, false,
                    [](const TProverka24Results& r) { return !r.supplyProtectionPass; }}),
    [](const ::testing::TestParamInfo<TDefectCase>& info) { return info.param.name; });

TEST_F(Proverka24PrimaryTest, AStopDuringAFilterPointWritesTheBoardsOwnFilterBack)
{
    {
        TBenchIni settings;
        // A hold so long that even at a thousandfold speed the stop arrives within it. The block
        // closes the settings before the engine is made.
        settings.WriteInteger(QStringLiteral("Times"), QStringLiteral("НОРК-024 (измеритель) время установки (Kr)"), 100000);
    }
    makeEngine();
    // Stop once the temporary Kr has reached the board.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Exactly one write means that the temporary value is out and not yet taken back. Once the
        // second write appears, the watch asks for no further stop.
        if (nor.writesTo(kKr).size() == 1)
            engine->Stop();
    });
    watch.start(1);

    EXPECT_EQ(run(), kUserAbortText);
    // The restoring write may still be under way when the run has already ended with the abort
    // text, so it is waited for before the values are compared.
    WaitUntil([&] { return nor.writesTo(kKr).size() >= 2; });

    EXPECT_EQ(writtenValues(kKr), (std::vector<std::string>{"255", "7"}));
    EXPECT_FALSE(engine->Running());
}

TEST_F(Proverka24PrimaryTest, ARunClearsTheResultsOfTheBoardBefore)
{
    makeEngine();
    ASSERT_EQ(run(), "");
    ASSERT_TRUE(engine->BoardFit());

    // The next board never reaches its operating mode: nothing of the first may remain.
    defects.mode = 2;
    // The fake keeps the traffic of both runs; counting starts here to leave out the first run's
    // mode reads.
    const std::size_t before = nor.sent.size();
    EXPECT_EQ(run(), "Не удалось задать режим работы");

    const TProverka24Results& r = engine->Results();
    EXPECT_FALSE(r.pulsePass[0]);
    EXPECT_EQ(r.devicePulses[0], 0);
    EXPECT_FALSE(r.frequencyPass[0]);
    EXPECT_FALSE(r.resistancePass[0][0]);
    EXPECT_FALSE(r.pressurePass[0][0]);
    EXPECT_FALSE(r.clockPass);
    EXPECT_FALSE(r.supplyProtectionPass);
    EXPECT_FALSE(engine->BoardFit());
    // The mode was asked three times.
    int modeReads = 0;
    // The comparison yields 0 or 1, so the sum is the number of reads of the mode register.
    for (std::size_t i = before; i < nor.sent.size(); ++i)
        modeReads += nor.sent[i].verb == "ReadHoldRegs" && nor.sent[i].reg == kMode;
    EXPECT_EQ(modeReads, 3);
}

TEST_F(Proverka24PrimaryTest, AnEmptySerialIsRefusedBeforeTheBenchMoves)
{
    makeEngine(QString());
    EXPECT_EQ(run(), "Не задан серийный номер прибора.");
    // Nothing was sent to the control board, neither by the binding in makeEngine nor by the
    // refused run: the serial is checked before the first command.
    EXPECT_TRUE(stend.sent.empty());
    EXPECT_FALSE(engine->Running());
}

// ---- the report -----------------------------------------------------------------------------------

TEST_F(Proverka24PrimaryTest, TheReportCallsTheMacrosOfEveryResultInOrder)
{
    defects.pulseOffset[7] = 5; // input 8 fails
    makeEngine();
    ASSERT_EQ(run(), "");
    // The run starts the report itself, and its outcome arrives later through FOnState. Although
    // input 8 fails and the board is unfit, the file carries the plain serial.
    WaitUntil([&] { return !states.empty(); });
    ASSERT_TRUE(states[0].report && states[0].report->written) << states[0].report->error.toStdString();
    EXPECT_EQ(states[0].report->path.filename(), "24107.xls");

    std::vector<std::string> expected;
    auto flag = [](bool b) { return std::string(b ? "bool true" : "bool false"); };
    // Each of the six channels gives 11 macros: pulses, frequency, three resistances and six
    // currents. That makes 66, and inputs 7 to 9 add two each, since they have no resistance or
    // current. With four resistors, ETime and EPressSen the list holds 78.
    for (int ch = 1; ch <= 6; ++ch) {
        expected.push_back("Run EImp(bool true, text \"General\", int " + std::to_string(ch) + ")");
        expected.push_back("Run EFreq(bool true, text \"0.000\", int " + std::to_string(ch) + ")");
        for (int p = 1; p <= 3; ++p)
            expected.push_back("Run EResis(bool true, text \"0.000\", int " + std::to_string(p) + ", int " + std::to_string(ch) + ")");
        for (int p = 1; p <= 6; ++p)
            expected.push_back("Run ECurrent(bool true, text \"0.000\", int " + std::to_string(p) + ", int " + std::to_string(ch) + ")");
    }
    for (int input = 7; input <= 9; ++input) {
        expected.push_back("Run EImp(" + flag(input != 8) + ", text \"General\", int " + std::to_string(input) + ")");
        expected.push_back("Run EFreq(bool true, text \"0.000\", int " + std::to_string(input) + ")");
    }
    for (int i = 1; i <= 4; ++i)
        expected.push_back("Run EOporRes(text \"500\", int " + std::to_string(i) + ", bool true)");
    expected.push_back("Run ETime(bool true)");
    expected.push_back("Run EPressSen(bool true)");
    std::vector<std::string> macros = recording->macroCalls();
    // Six more close the report, 84 in all. The first and the last of them are compared; the four
    // between are only counted.
    ASSERT_EQ(macros.size(), expected.size() + 6);
    EXPECT_EQ(std::vector<std::string>(macros.begin(), macros.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(macros[expected.size()], "Run EWorkPlace(text \"\")");
    EXPECT_EQ(macros.back(), "Run EIsTest()");
}

// A board ended before its check (a reference resistor out of range) after a sound one: its report
// has the resistor entered and no verdict of anything, least of all the board before's.
TEST_F(Proverka24PrimaryTest, TheReportOfABoardEndedBeforeItsCheckHoldsOnlyWhatWasEntered)
{
    makeEngine();
    ASSERT_EQ(run(), "");
    WaitUntil([&] { return !states.empty(); });
    ASSERT_TRUE(engine->BoardFit());
    // The recording goes on over several reports, so the second one begins at this index.
    const std::size_t firstReport = recording->macroCalls().size();

    // No run starts for this board, so its clearing is asked for here. It must come before the new
    // entries: it also drops the four resistors entered in makeEngine, which is why the report
    // below shows just one.
    engine->ClearResults();
    engine->SetZavodNumber(QStringLiteral("24108"));
    // The value is refused with an error and still kept, together with its out-of-range mark, so
    // the report can print 600 with false.
    EXPECT_THROW(engine->SetOporRes9(QStringLiteral("600")), std::exception);
    engine->StartReport();
    WaitUntil([&] { return states.size() == 2; });
    ASSERT_TRUE(states[1].report && states[1].report->written) << states[1].report->error.toStdString();
    const std::vector<std::string> macros = recording->macroCalls();
    ASSERT_GT(macros.size(), firstReport);
    EXPECT_EQ(macros[firstReport], "Run EOporRes(text \"600\", int 1, bool false)");
    EXPECT_EQ(macros[firstReport + 1], "Run EWorkPlace(text \"\")");
}

// ---- settings, tables, fault finding ------------------------------------------------------------

TEST_F(Proverka24PrimaryTest, TheTimesKeysKeepTheirOwnValues)
{
    const QString device = QStringLiteral("НОРК-024 (измеритель)");
    // Six different numbers, so that two keys mixed up in the engine show in the comparison below.
    const std::vector<std::pair<const char*, int>> keys = {
        {" время установки (Kr)", 11}, {" Kr", 12}, {" время установки (температура)", 13},
        {" время установки (Ki)", 14}, {" Ki", 15}, {" время установки (давление)", 16}};
    {
        TBenchIni settings;
        for (const auto& [suffix, value] : keys)
            settings.WriteInteger(QStringLiteral("Times"), device + QString::fromUtf8(suffix), value);
    }
    makeEngine();
    const TFilterTimes t = engine->FilterTimes();
    EXPECT_EQ((std::array<int, 6>{t.krHold, t.kr, t.temperatureSettle, t.kiHold, t.ki, t.pressureSettle}),
              (std::array<int, 6>{11, 12, 13, 14, 15, 16}));
    // The settings are opened anew after the engine is gone, to see that neither making nor ending
    // it rewrote a key. The default of 0 exposes a key that vanished.
    engine.reset();
    const TBenchIni settings;
    for (const auto& [suffix, value] : keys)
        EXPECT_EQ(settings.ReadInteger(QStringLiteral("Times"), device + QString::fromUtf8(suffix), 0), value) << suffix;
}

TEST(Proverka24Tables, RotateCurrentsAndFrequenciesAndGroupTheResistanceCodes)
{
    struct Row {
        int channel, point;
        double current, frequency;
        int sensor, pointCode;
    };
    // Currents and frequencies move by one entry per point: channel 1 at point 2 wraps to the
    // sixth entry, 20 and 1200. The resistance codes go in threes: the point code is (channel - 1)
    // mod 3 and stays, while the sensor is the channel's group of three plus (point - 1), mod 3.
    // Channel 4 at point 3 gives 1 + 2 = 3, so sensor 0.
    const Row rows[] = {
        {1, 1, 1, 200, 0, 0},  {6, 1, 20, 1200, 1, 2}, {1, 2, 20, 1200, 1, 0}, {2, 2, 1, 200, 1, 1},
        {3, 3, 1, 200, 2, 2},  {4, 3, 4, 400, 0, 0},   {4, 4, 1, 200, 1, 0},   {6, 5, 4, 400, 2, 2},
        {5, 6, 20, 1200, 0, 1}, {1, 6, 4, 400, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "channel " << r.channel << " point " << r.point);
        EXPECT_EQ(TProverka24Primary::GetRefCurrent(r.channel, r.point), r.current);
        EXPECT_EQ(TProverka24Primary::GetRefFrequency(r.channel, r.point), r.frequency);
        EXPECT_EQ(TProverka24Primary::GetRefSensor(r.channel, r.point), r.sensor);
        EXPECT_EQ(TProverka24Primary::GetRefPoint(r.channel, r.point), r.pointCode);
    }
}

TEST_F(Proverka24PrimaryTest, DiagnozeSetsTheModulesOfTheBoardsChannelsWithoutDisturbingALaterCheck)
{
    makeEngine();
    // The first argument picks what is set: 4 the resistances on the GRX modules, 5 the
    // frequencies on GIX, 6 the currents on GKX. The second is the point of the rotation, which
    // the expectations below pass to the reference tables.
    engine->Diagnoze(4, 3);
    engine->Diagnoze(5, 1);
    engine->Diagnoze(6, 2);

    // Board channel 6 is the second channel of GRX 3, and channel 1 the first of GRX 1. The
    // expected values come from the reference tables, so these lines check the wiring and not the
    // numbers.
    EXPECT_EQ(engine->GRX(3).GetSensor(2), TProverka24Primary::GetRefSensor(6, 3));
    EXPECT_EQ(engine->GRX(3).GetTemperaturePoint(2), TProverka24Primary::GetRefPoint(6, 3));
    EXPECT_EQ(engine->GRX(1).GetSensor(1), TProverka24Primary::GetRefSensor(1, 3));
    EXPECT_EQ(engine->GIX(1).GetFrequency(4), TProverka24Primary::GetRefFrequency(4, 1));
    EXPECT_EQ(engine->GIX(2).GetFrequency(2), TProverka24Primary::GetRefFrequency(6, 1)) << "GIX 2 repeats channels 5, 6, 1, 2";
    EXPECT_EQ(engine->GIX(2).GetFrequency(4), TProverka24Primary::GetRefFrequency(2, 1));
    EXPECT_EQ(engine->GKX(2).GetCurrent(1), TProverka24Primary::GetRefCurrent(4, 2));
    // The answers to these requests, whenever they come, end none of the check's waits.
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(engine->BoardFit());
}

TEST_F(Proverka24PrimaryTest, DiagnozeRefusesAnUnknownKind)
{
    makeEngine();
    try {
        engine->Diagnoze(7, 1);
        // FAIL records the failure and by default returns from the test instead of throwing, so
        // the handler sees only the engine's own exception.
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "TProverka20M.Diagnoze AValue = ?");
    }
}

TEST_F(Proverka24PrimaryTest, TheOperatorsStopEndsAProgrammerThatStaysBusy)
{
    makeEngine();
    // The engine owns its unit: the line only binds it.
    ProgrammerLine bench(std::shared_ptr<TProg>(std::shared_ptr<TProg>(), &engine->Prog()));
    bench.busyForever = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Three status reads show that the poll really repeats on a busy answer before the stop
        // comes. With busyForever and an empty script, no answer of the unit would end it.
        if (bench.statusReads >= 3)
            engine->Stop();
    });
    watch.start(1);
    try {
        engine->ProgramController();
        FAIL() << "the poll ended by itself";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kUserAbortText);
    }
    EXPECT_FALSE(engine->Running());
}

} // namespace
