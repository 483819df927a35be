// The PX2 checks on the recording server clients of the engine tests: a simulated measuring
// board answers the fake line (its discrete outputs follow the inputs written, its clock, pulse
// counts and resistances come from the test), a recording spreadsheet takes the reports.

#include "bench/core/bench_ini.h"
#include "bench/core/text_routines.h"
#include "bench/core/last_err.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/prog.h"
#include "bench/devices/px2_primary.h"
#include "bench/modules/gix.h"
#include "bench/modules/grx.h"
#include "bench/procedures/calibration_frames.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
namespace sheet = brenmo::sheet;
using brenmo::Variant;

// Serves as the PC's time and as the base of the board's clock, so clockOffset is the exact
// difference between the two.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::UTC);

// Registers of the measuring board the fake answers.
constexpr int kFreqReg = 0x4000;        // input, channel 3 frequency
constexpr int kFuseReg = 0x0010;        // input
constexpr int kDiscreteOutReg = 0x000F; // input
constexpr int kDiscreteInReg = 0x4041;  // holding, inputs 1..6
constexpr int kKrReg = 0x0005;          // holding
constexpr int kClockReg = 0x8002;       // holding; input 0x8002 is pulse input 1's count
constexpr int kPulseReg = 0x8002;       // input, step 2
constexpr int kResistanceReg = 0xC04A;  // input float, step 8

// Takes the number behind the first colon of a recorded write. A text without a colon is read from
// its start, because npos + 1 is 0, and a text without a number makes stoi throw.
int valueOf(const std::string& written)
{
    return std::stoi(written.substr(written.find(':') + 1));
}

class FakeTFrame : public ITemperatureCalibrationFrame {
public:
    std::vector<std::string> calls;
    TTemperatureCalibrationSetup setup;
    // Lets a test fail or stop the procedure from inside the calibration; an exception thrown here
    // leaves Calibrate and reaches the procedure.
    std::function<void()> onCalibrate;
    // The answer of CheckPogr for whatever channel is asked, so one switch puts the whole
    // calibration outside its limit.
    bool within = true;
    void SetDeviceName(const QString& name) override { calls.push_back("SetDeviceName " + name.toStdString()); }
    void Setup(const TTemperatureCalibrationSetup& s) override { setup = s; }
    TCalibrationPoint Point(int, int) const override { return {}; }
    void Calibrate() override
    {
        calls.push_back("Calibrate");
        if (onCalibrate)
            onCalibrate();
    }
    void Stop() override {}
    bool CheckPogr(int) const override { return within; }
};

// Gives the tests the inherited constructors and a way to replace the procedure's clock.
class TestPrimary : public TProverkaPX2Primary {
public:
    using TProverkaPX2Primary::TProverkaPX2Primary;
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
};

// Common ground of the measuring board's and the assembled device's tests. SetUp makes no
// procedure: the derived fixtures call make() themselves, and a test may call it again after
// changing the settings.
template <class Work>
class PX2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        // Not a member of the fixture, so TearDown has to set it back to 1 for the tests that
        // follow.
        SetProcedureTimeScale(1000);
        zeb.floatsAreOhms = true;
        zeb.ohms = 500;
    }

    void TearDown() override
    {
        // Destroyed here and not with the fixture, because messages, log, states and onMessage are
        // declared after work and would be gone before its callbacks.
        work.reset();
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // Replaces the procedure by a fresh one without serial, bound modules or test clock; what a
    // test needs of these it must set again.
    void make()
    {
        // The new procedure is fully built before the assignment destroys the old one, so it reads
        // the settings as they are before the old one goes.
        work = std::make_unique<Work>([rec = recording] { return rec->open(); });
        work->FOnMessage = [this](const QString& s) {
            // The message is stored before the hook sees it, so it is kept even when the hook
            // stops the run.
            messages.push_back(s.toStdString());
            if (onMessage)
                onMessage(s.toStdString());
        };
        work->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        work->FOnLog = [this](const QString& s) { log.push_back(s.toStdString()); };
    }

    // Puts a module on the modules' line. The line and the address come first because the
    // identification request is sent to them.
    template <class Module>
    void bind(Module& module, int address)
    {
        module.SetMBManager(&zeb.manager);
        module.SetMBAddress(address);
        module.RequestQID();
    }

    // The device under test answers on a line of its own, so its address 1 cannot clash with a
    // module's.
    void bindDevice()
    {
        TNORKBase* device = work->Device();
        device->SetMBManager(&nor.manager);
        device->SetMBAddress(1);
        device->RequestQID();
    }

    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        // No exception gives an empty text, so an exception whose own text is empty cannot be told
        // from success here.
        return {};
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb;
    AnsweredLine nor;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<Work> work;
    std::vector<std::string> messages;
    std::vector<std::string> log;
    std::vector<TProcedureState> states;
    std::function<void(const std::string&)> onMessage;
};

// A measuring board on the fake line. Output n follows the inputs of `follows[n]` (normally
// input n alone): set while none of them is on.
class PrimaryTest : public PX2Test<TestPrimary> {
protected:
    void SetUp() override
    {
        // The base must run first: it sets the program folder and the time scale that make() and
        // the later runs depend on.
        PX2Test::SetUp();
        make();
        bind(work->GRX(), 5);
        bind(work->GRX2(), 6);
        bind(work->GRX3(), 7);
        bind(work->GIX(), 3);
        bindDevice();
        work->SetClock([this] { return kNow; });
        work->SetCalibrateTFrame(&frame);
        work->SetZavodNumber("21001");
        // 500 lies within the default range of 499 to 501, so none of the four reference resistors
        // is marked as out of range.
        for (auto set : {&TProverkaPX2Primary::SetOporRes9, &TProverkaPX2Primary::SetOporRes10,
                         &TProverkaPX2Primary::SetOporRes22, &TProverkaPX2Primary::SetOporRes23})
            (work.get()->*set)("500");
        // Sound wiring, each output on its own input. Channels are counted from 1 here and element
        // 0 stays unused.
        for (int n = 1; n <= 6; ++n)
            follows[std::size_t(n)] = {n};
        // The board is asked first for each request; a register it does not know gives nullopt.
        nor.answerOf = [this](const TRequest& r) -> std::optional<Variant> { return boardValue(r); };
    }

    std::optional<Variant> boardValue(const TRequest& r)
    {
        // Register 0x8002 is the clock among the holding registers and a pulse count among the
        // input registers, so the verb has to decide along with the number.
        const bool input = r.verb == "ReadInputRegs";
        if (input && r.reg == kFreqReg)
            return Variant::r4(float(frequency));
        if (input && r.reg == kFuseReg)
            return Variant::i4(fuse);
        if (input && r.reg == kDiscreteOutReg)
            return Variant::i4(outputs());
        // The counts lie two registers apart: 0x8002 gives element 1 and 0x8004 gives element 2.
        if (input && (r.reg == kPulseReg || r.reg == kPulseReg + 2))
            return Variant::i4(counted[std::size_t((r.reg - kPulseReg) / 2 + 1)]);
        // Six channels, eight registers each, all answered with the same resistance, so a test
        // moves all the channels together.
        if (input && r.reg >= kResistanceReg && r.reg < kResistanceReg + 6 * 8)
            return Variant::r4(float(boardOhms));
        // The board reads as 7 whatever has been written to it, which makes the restored value
        // easy to recognise among the writes.
        if (!input && r.reg == kKrReg)
            return Variant::i4(7);
        if (!input && r.reg == kClockReg)
            return Variant::i4(int(ClockSeconds(kNow.date(), kNow.time()) + clockOffset));
        return std::nullopt;
    }

    // Works out the output byte from the write history, so the outputs change as soon as the
    // procedure has written an input.
    int outputs() const
    {
        std::array<bool, 7> on{};
        for (int n = 1; n <= 6; ++n) {
            // The last write decides; an input that was never written counts as off.
            const auto writes = nor.writesTo(kDiscreteInReg + n - 1);
            on[std::size_t(n)] = !writes.empty() && valueOf(writes.back()) != 0;
        }
        int byte = 0;
        for (int n = 1; n <= 6; ++n) {
            bool anyOn = false;
            for (int input : follows[std::size_t(n)])
                anyOn = anyOn || on[std::size_t(input)];
            // The outputs are inverted: bit n - 1 is set while no input of output n is on. With
            // everything off the byte is 63; switching on input 3 clears bit 2 and leaves 59.
            if (!anyOn)
                byte |= 1 << (n - 1);
        }
        return byte;
    }

    // The values written to Kr in their order, so that raising and restoring show up as pairs.
    std::vector<int> krWrites() const
    {
        std::vector<int> out;
        for (const std::string& w : nor.writesTo(kKrReg))
            out.push_back(valueOf(w));
        return out;
    }

    void runCheck()
    {
        // Returns when the measurements are done; the report follows and ends with state 9. The
        // test for emptiness comes first because back() on an empty vector is undefined.
        work->RunCheck();
        WaitUntil([this] { return !states.empty() && states.back().code == 9; });
    }

    FakeTFrame frame;
    double frequency = 60;
    int fuse = 0;
    // Pulses per input, with element 0 unused; 4000 and 8000 are the counts the check takes as
    // correct.
    std::array<int, 3> counted{0, 4000, 8000};
    double boardOhms = 500;
    double clockOffset = 0;
    // Indexed by output; each entry lists the inputs that pull this output down.
    std::array<std::vector<int>, 7> follows;
};

TEST_F(PrimaryTest, AGoodBoardPassesEveryCheckAndItsReportSaysSo)
{
    runCheck();
    const auto& r = work->Results();
    EXPECT_FALSE(r.failed);
    EXPECT_TRUE(r.frequency);
    EXPECT_TRUE(r.clock);
    EXPECT_TRUE(r.calibrated);
    for (int i = 1; i <= 2; ++i)
        EXPECT_TRUE(r.pulses[std::size_t(i)]) << i;
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(r.discrete[std::size_t(n)]) << n;
        EXPECT_TRUE(r.ChannelPassed(n)) << n;
    }
    // The calibration of all six channels with the board's own check.
    EXPECT_EQ(frame.setup.targetGoal, 3);
    EXPECT_EQ(frame.setup.channelA, 1);
    EXPECT_EQ(frame.setup.channelB, 6);
    EXPECT_EQ(frame.setup.sensor, 2);
    EXPECT_EQ(frame.setup.w100, 1);
    EXPECT_EQ(frame.setup.grx[2], &work->GRX3());
    EXPECT_EQ(frame.setup.check, std::optional<bool>(true));
    // Reference resistors R9, R9, R10, R22, R23, R23 into channels 1..6.
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(nor.writesTo(0x400A + 10 * c).size(), 1u) << c;

    const auto& s = states.back();
    ASSERT_TRUE(s.report && s.report->written) << (s.report ? s.report->error.toStdString() : "");
    EXPECT_EQ(s.report->path, work->ReportDir() / "21001.xls");
    // The expected calls are built in the report's order: frequency, two pulse inputs, three
    // macros for six channels each, four resistors and the clock, 26 in all. One macro runs
    // through all its channels before the next begins.
    std::vector<std::string> expected{"Run EFreq(bool true)"};
    for (int i = 1; i <= 2; ++i)
        expected.push_back("Run EImp(bool true, int " + std::to_string(i) + ")");
    for (const char* macro : {"EResis", "EDIO", "EIsCalib"})
        for (int i = 1; i <= 6; ++i)
            expected.push_back(std::string("Run ") + macro + "(bool true, int " + std::to_string(i) + ")");
    for (int i = 1; i <= 4; ++i)
        expected.push_back("Run EOporRes(text \"500\", int " + std::to_string(i) + ", bool true)");
    expected.push_back("Run ETime(bool true)");
    std::vector<std::string> macros = recording->macroCalls();
    // Six general macros follow the measurements, from the workplace to EIsTest.
    ASSERT_EQ(macros.size(), expected.size() + 6);
    EXPECT_EQ(std::vector<std::string>(macros.begin(), macros.begin() + long(expected.size())), expected);
    // Only the beginnings are compared, since the arguments of these macros are not part of this
    // test; rfind with position 0 is a test for a prefix.
    EXPECT_EQ(macros[expected.size()].rfind("Run EWorkPlace", 0), 0u);
    EXPECT_EQ(macros[expected.size() + 4].rfind("Run EDate", 0), 0u);
    EXPECT_EQ(macros.back(), "Run EIsTest()");
}

TEST_F(PrimaryTest, ARunWithoutSerialIsRefused)
{
    // A new procedure has no serial yet.
    make();
    EXPECT_EQ(errorOf([this] { work->RunCheck(); }), "Не задан серийный номер прибора.");
    // The refusal must not leave the procedure marked as running.
    EXPECT_FALSE(work->Running());
}

TEST_F(PrimaryTest, TheGeneratedFrequencyMustBeWithinTwentyPercentAndTheFuseSound)
{
    struct Case {
        double F;
        int fuse;
        bool passes;
    };
    // Twenty percent around 60 Hz is 48 to 72, so 47.9 and 72.1 fail while 48.1 and 71.9 pass. In
    // the last case the frequency is exact and the fuse alone fails the result.
    const Case cases[] = {{47.9, 0, false}, {48.1, 0, true}, {71.9, 0, true}, {72.1, 0, false}, {60, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.F);
        frequency = c.F;
        fuse = c.fuse;
        // The single step is called without RunCheck. The same procedure serves all cases, so each
        // call has to judge afresh.
        work->CheckImpulseInput();
        EXPECT_EQ(work->Results().frequency, c.passes);
        EXPECT_DOUBLE_EQ(work->Results().Fo, 60);
        // The board answers in single precision, so 47.9 does not come back exactly.
        EXPECT_NEAR(work->Results().F, c.F, 1e-4);
    }
}

TEST_F(PrimaryTest, APulseInputMayMissOnePulse)
{
    // One pulse either way of 4000 is allowed: 3999 and 4001 pass, 3998 and 4002 do not.
    const std::pair<int, bool> cases[] = {{3998, false}, {3999, true}, {4000, true}, {4001, true}, {4002, false}};
    for (const auto& [value, passes] : cases) {
        SCOPED_TRACE(value);
        counted[1] = value;
        work->CheckImpulseInput();
        EXPECT_EQ(work->Results().pulses[1], passes);
        EXPECT_EQ(work->Results().counted[1], value);
        // The second input keeps its correct count, so a fault of the first must not spread to it.
        EXPECT_TRUE(work->Results().pulses[2]);
    }
}

TEST_F(PrimaryTest, ThePulseCountWaitIsTheTrainAndTheWaitingTime)
{
    // 4000 pulses at 1000 Hz and the default waiting time of 20 s.
    int ticks = -1;
    // Counts the waiting messages between the start of the generator and the reading of the
    // counts. The value -1 means not started yet; with it the waits before the start are left out.
    onMessage = [&](const std::string& m) {
        if (m.find("ГИХ - запуск генерации") != std::string::npos)
            ticks = 0;
        else if (m == "ждем-с..." && ticks >= 0)
            ++ticks;
        else if (m.find("считываем данные") != std::string::npos && ticks >= 0) {
            // 4000 pulses at 1000 Hz take 4 s, and with the 20 s of waiting that makes 24
            // messages.
            EXPECT_EQ(ticks, 24);
            // Marks the comparison as done, so later readings are ignored and the final assertion
            // proves that this point was reached.
            ticks = -2;
        }
    };
    work->CheckImpulseInput();
    EXPECT_EQ(ticks, -2);
}

TEST_F(PrimaryTest, EachDiscreteOutputMustFollowItsOwnInputOnly)
{
    struct Case {
        const char* name;
        std::function<void()> wire;
        std::array<bool, 7> results;
    };
    // Crossed wires fail both outputs concerned and no others. An output that also follows a
    // foreign input fails itself, while the foreign input's own output still passes.
    const std::vector<Case> cases{
        {"sound", [] {}, {false, true, true, true, true, true, true}},
        {"outputs 3 and 4 crossed", [this] { follows[3] = {4}; follows[4] = {3}; },
         {false, true, true, false, false, true, true}},
        // Found only on the turn of input 1, after output 6's own turn.
        {"output 6 also follows input 1", [this] { follows[6] = {6, 1}; },
         {false, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the wiring of the case before, as the cases change only the outputs they need.
        for (int n = 1; n <= 6; ++n)
            follows[std::size_t(n)] = {n};
        c.wire();
        // The verdicts are complete when RunCheck returns, so this test does not wait for the
        // report.
        work->RunCheck();
        const auto& r = work->Results();
        for (int n = 1; n <= 6; ++n)
            EXPECT_EQ(r.discrete[std::size_t(n)], c.results[std::size_t(n)]) << n;
        EXPECT_EQ(r.failed, std::string(c.name) != "sound");
    }
}

TEST_F(PrimaryTest, ATemperaturePointPassesUpToThreePercentOfTheReference)
{
    // Three percent of 500 is 15, so 485 and 515 still pass, while 515.1 is 3.02 % off and fails.
    const std::pair<double, bool> cases[] = {{515, true}, {485, true}, {515.1, false}, {484.9, false}};
    for (const auto& [ohms, passes] : cases) {
        SCOPED_TRACE(ohms);
        boardOhms = ohms;
        work->CheckTempAndTime();
        for (int c = 1; c <= 6; ++c)
            EXPECT_EQ(work->Results().ChannelPassed(c), passes) << c;
        // The deviation is kept in percent without its sign: 485 and 515 both give 3. The
        // tolerance covers the single precision of the board's answer.
        EXPECT_NEAR(work->Results().dR[3][6], std::fabs(ohms / 500 - 1) * 100, 1e-3);
    }
}

TEST_F(PrimaryTest, TheModulesImitateTheReferencePointsOfTheTable)
{
    struct Case {
        int channel, point;
        int sensor, code;
    };
    // Points 4 and 6 here give the same pair as points 1 and 3 of their channel: 6/6 equals 6/3.
    // Points outside 1 to 6, tried with 0 and 7, give sensor 1 and code 2.
    const Case cases[] = {{1, 1, 0, 0}, {2, 2, 1, 1}, {3, 3, 2, 2}, {1, 4, 0, 0}, {4, 1, 1, 0}, {5, 2, 2, 1},
                          {6, 3, 0, 2}, {6, 6, 0, 2}, {1, 0, 1, 2}, {3, 7, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << "/" << c.point);
        EXPECT_EQ(TProverkaPX2Primary::GetRefSensor(c.channel, c.point), c.sensor);
        EXPECT_EQ(TProverkaPX2Primary::GetRefPoint(c.channel, c.point), c.code);
    }
    work->CheckTempAndTime();
    // After the last point every module holds sensor 2 on channel 1 at code 0, channel 2 at 1.
    for (TGRX* m : {&work->GRX(), &work->GRX2(), &work->GRX3()}) {
        EXPECT_EQ(m->GetSensor(1), 2);
        EXPECT_EQ(m->GetTemperaturePoint(1), 0);
        EXPECT_EQ(m->GetTemperaturePoint(2), 1);
    }
}

TEST_F(PrimaryTest, TheClockMustAgreeWithThePcWithinItsToleranceEitherWay)
{
    // A difference of 10 s still passes and 11 s fails, ahead as well as behind. With 23 hours
    // added to noon the board shows 11:00 of the next day, which must not pass as a small
    // difference in the time of day.
    const std::pair<double, bool> cases[] = {{0, true},      {10, true},     {-10, true},   {11, false},
                                             {-11, false},   {23 * 3600, false}, {-3600, false}};
    for (const auto& [offset, passes] : cases) {
        SCOPED_TRACE(offset);
        clockOffset = offset;
        work->CheckTempAndTime();
        EXPECT_EQ(work->Results().clock, passes);
    }
}

TEST_F(PrimaryTest, TheClockToleranceComesFromTheIni)
{
    TBenchIni().WriteInteger("Proverka", "ClockTolerance", 60);
    // The running procedure keeps the tolerance it was made with, so a changed setting needs a new
    // one.
    make();
    EXPECT_EQ(work->ClockTolerance(), 60);
}

TEST_F(PrimaryTest, KrIsRaisedForEachPointAndRestoredAlsoOnAStop)
{
    work->CheckTempAndTime();
    // Three points, and at each one Kr is raised to 255 and then set back to the 7 read from the
    // board.
    EXPECT_EQ(krWrites(), (std::vector<int>{255, 7, 255, 7, 255, 7}));

    // Forgets the writes of the complete run, so krWrites counts from zero again.
    nor.sent.clear();
    // The stop comes while the raised Kr settles.
    bool stopped = false;
    onMessage = [&](const std::string& m) {
        // A single Kr write means that 255 is set and not yet taken back, which is the moment when
        // a stop could leave the board changed.
        if (!stopped && m == "ждем-с..." && krWrites().size() == 1) {
            stopped = true;
            work->Stop();
        }
    };
    EXPECT_EQ(errorOf([this] { work->RunCheck(); }), kUserAbortText);
    // The restoring write may still be under way when RunCheck has already thrown, so the test
    // waits for it.
    WaitUntil([this] { return krWrites().size() >= 2; });
    // Nothing more than the raising and its restoring: the remaining points are not started after
    // the stop.
    EXPECT_EQ(krWrites(), (std::vector<int>{255, 7}));
}

// A calibration that fails (here a sensor fault) leaves the board failed and uncalibrated, and
// its cause in the log under the step's title; the operator's stop ends the run instead.
TEST_F(PrimaryTest, AFailedCalibrationIsSwallowedButAStopEndsTheRun)
{
    const std::string cause = "76.21 - отказ дачика температуры в 3 канале";
    // The exception leaves the frame's Calibrate. The procedure must catch it, since runCheck
    // expects the run to reach its report.
    frame.onCalibrate = [&] { LastErr.Raise(QString::fromStdString(cause)); };
    runCheck();
    EXPECT_FALSE(work->Results().calibrated);
    EXPECT_TRUE(work->Results().failed);
    const auto title = std::find(log.begin(), log.end(), "Калибровка каналов температуры");
    ASSERT_NE(title, log.end());
    // The cause has to be the very next log line, so its existence is checked before it is read.
    ASSERT_NE(title + 1, log.end());
    EXPECT_EQ(*(title + 1), cause);
    const auto macros = recording->macroCalls();
    EXPECT_EQ(std::count_if(macros.begin(), macros.end(),
                            [](const std::string& m) { return m.rfind("Run EIsCalib(bool false", 0) == 0; }),
              6);

    // Emptied so that the assertion after the stop shows that this run sent no state of its own.
    states.clear();
    // The frame's wait ends on the stop.
    frame.onCalibrate = [this] {
        // The stop comes before the exception, so the procedure can recognise it as the operator's
        // and does not swallow it like a sensor fault.
        work->Stop();
        LastErr.Raise(QString::fromUtf8(kUserAbortText));
    };
    log.clear();
    EXPECT_EQ(errorOf([this] { work->RunCheck(); }), kUserAbortText);
    EXPECT_TRUE(states.empty());
    // The step's title is the last line: a stop, unlike a failure, adds no cause below it.
    EXPECT_EQ(log.back(), "Калибровка каналов температуры");
}

TEST_F(PrimaryTest, ACalibrationCheckOutsideItsLimitFailsTheBoard)
{
    frame.within = false;
    runCheck();
    // Calibrated says that the calibration ran to its end, not that its result is good; only
    // failed shows the exceeded limit.
    EXPECT_TRUE(work->Results().calibrated);
    EXPECT_TRUE(work->Results().failed);
}

TEST_F(PrimaryTest, ReferenceResistorsAreJudgedAgainstTheirRangeAndKeptAsEntered)
{
    struct Case {
        const char* text;
        bool outOfRange;
        std::string error;
    };
    // Values outside 499 to 501 are accepted and marked, while a text that is no integer raises an
    // error. The text is kept as typed: " 502 " is judged as 502 but stored with its blanks.
    const Case cases[] = {{"500", false, ""}, {"499", false, ""}, {"501", false, ""},
                          {"498", true, ""},  {" 502 ", true, ""}, {"5x", false, " '5x' - не целое число"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case from a value in range, so a mark from the case before cannot be
        // mistaken for this one's.
        work->SetOporRes10("500");
        bool out = false;
        EXPECT_EQ(errorOf([&] { out = work->SetOporRes10(c.text); }), c.error);
        if (!c.error.empty())
            continue;
        EXPECT_EQ(out, c.outOfRange);
        // Element 2 belongs to R10; the resistors are numbered from 1 in the order R9, R10, R22,
        // R23.
        EXPECT_EQ(work->Results().resistor[2].toStdString(), c.text);
        EXPECT_EQ(work->Results().resistorOutOfRange[2], c.outOfRange);
    }
}

TEST_F(PrimaryTest, SettingsAreReadAndEachWrittenBackUnderItsOwnKey)
{
    {
        TBenchIni ini;
        // Kr and Ki get different values, so a mix-up of the two keys would show.
        ini.WriteInteger("Proverka", "Rmin", 490);
        ini.WriteInteger("Times", "ПХ-2 (измеритель) Kr", 200);
        ini.WriteInteger("Times", "ПХ-2 (измеритель) Ki", 100);
    }
    make();
    EXPECT_EQ(work->Rmin(), 490);
    // Not set above, so this is the built-in upper limit.
    EXPECT_EQ(work->Rmax(), 501);
    // The settings are read back after the procedure is gone, so writing them during its
    // destruction is early enough.
    work.reset();
    const TBenchIni ini;
    EXPECT_EQ(ini.ReadInteger("Times", "ПХ-2 (измеритель) Kr", 0), 200);
    EXPECT_EQ(ini.ReadInteger("Times", "ПХ-2 (измеритель) Ki", 0), 100);
    // The fallback of the read is 0, so getting 3 proves that the key was written although the
    // test never set it. The same holds for Rmax.
    EXPECT_EQ(ini.ReadInteger("Times", "ПХ-2 (измеритель) время установки (давление)", 0), 3);
    EXPECT_EQ(ini.ReadInteger("Proverka", "Rmax", 0), 501);
}

TEST_F(PrimaryTest, TheStatisticsDatabaseIsNeededOnlyWithStatisticsOn)
{
    EXPECT_FALSE(work->StatisticsOpen());
    TBenchIni().WriteInteger("Proverka", "Statistics", 1);
    // Leaves no procedure from before the switch, so the error below can come only from making the
    // new one.
    work.reset();
    // No database file in the program folder: the procedure cannot be made.
    EXPECT_NE(errorOf([this] { make(); }), "");
}

// ---- the programmer unit ------------------------------------------------------------------------

class ProgrammerTest : public PrimaryTest {
protected:
    void SetUp() override
    {
        PrimaryTest::SetUp();
        // The programmer unit shares the modules' line and takes address 2, which none of the
        // modules above has.
        bind(work->Programmer(), 2);
    }

    // Answers of the unit's status reads, in turn; the last one repeats.
    void answers(std::vector<std::pair<int, int>> list)
    {
        // The handler keeps its own copy of the list and its own position, so setting new answers
        // starts again from the first.
        zeb.statusAnswer = [list, n = std::size_t(0)]() mutable {
            // With three answers the reads get elements 0, 1, 2, 2 and so on. The list must not be
            // empty, or size() - 1 wraps round and the index runs outside it.
            const auto& a = list[std::min(n++, list.size() - 1)];
            return std::make_pair(a.first, Variant::i4(a.second));
        };
    }

    // Counts since zeb.sent was last emptied, so a test clears it before the call it wants to
    // measure.
    int statusReads() const
    {
        return int(std::count_if(zeb.sent.begin(), zeb.sent.end(), [](const TRequest& r) { return r.verb == "ReadStatus"; }));
    }
};

TEST_F(ProgrammerTest, TheUnitIsAskedUntilItIsNoLongerBusy)
{
    struct Case {
        const char* name;
        bool flashedBefore;
        std::vector<std::pair<int, int>> answers; // result, status
        int reads;
        std::string error;
    };
    // Result 8 keeps the procedure asking, and each further read is counted. The status 0x24 has
    // two bits set and brings two messages, joined by a carriage return.
    const std::vector<Case> cases{
        {"busy, then flashed", false, {{8, 0}, {8, 0}, {0, 0}}, 3, ""},
        {"busy, then a failure", false, {{8, 0}, {0, 0x24}}, 2, "Ошибка конфигурации прошивки\rОшибка верификации"},
        // The status 0 kept from the flash before must not read as success.
        {"no answer", true, {{1, 0}}, 1, "Программатор: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful flash beforehand leaves a status of 0 in the unit's driver, which the case
        // without an answer depends on.
        if (c.flashedBefore) {
            answers({{0, 0}});
            work->ProgramController();
        }
        // Drops the requests and log lines of the flash before, so the counts below belong to the
        // call under test.
        zeb.sent.clear();
        log.clear();
        answers(c.answers);
        const std::string error = errorOf([this] { work->ProgramController(); });
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(log, (std::vector<std::string>{"Программирование контроллера", "Успешно"}));
        } else {
            // Compares the beginning only, because the message for a missing answer goes on after
            // the colon.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
        EXPECT_EQ(statusReads(), c.reads);
        // The command is written once; while the unit is busy its status is asked again, but the
        // flashing is not started a second time.
        EXPECT_EQ(zeb.writesTo(3).size(), 1u);
        EXPECT_FALSE(work->Running());
    }
}

TEST_F(ProgrammerTest, ASilentUnitIsLeftOnTheOperatorsStop)
{
    // Status reads stay unanswered.
    after(50, [this] { work->Stop(); });
    // The stop has to end the wait itself, as no status answer comes to do it.
    EXPECT_EQ(errorOf([this] { work->ProgramController(); }), kUserAbortText);
}

// ---- the assembled device -----------------------------------------------------------------------

class DeviceTest : public PX2Test<TProverkaPX2> {
protected:
    void SetUp() override
    {
        PX2Test::SetUp();
        make();
        work->SetVersion(std::uint8_t(14));
        bind(work->GRX(), 7);
        bind(work->GRX2(), 8);
        bind(work->GRX3(), 9);
        bind(work->GIX(), 3);
        bindDevice();
        // Pt500 at about 30 °C on every module channel; the device reads 30.3 °C everywhere.
        zeb.ohms = 558;
        // The device's six temperature readings, one register for each channel of the check.
        for (int reg : {0xC028, 0xC03C, 0xC03E, 0xC040, 0xC024, 0xC026})
            nor.values[reg] = Variant::r4(30.3f);
        work->SetZavodNumber("11002");
    }

    // The generator's channels as the last start or stop left them.
    bool generatorRunning() const
    {
        // One running channel is enough, as a stop has to leave all four off.
        for (int c = 1; c <= 4; ++c)
            if (work->GIX().GetStarted(c))
                return true;
        return false;
    }
};

TEST_F(DeviceTest, TheCheckEndsWithTheBaseReportAndTheThirdModuleStaysAtThirtyDegrees)
{
    work->RunCheck();
    // The first state to arrive is already the final one; this check announces no steps in
    // between.
    WaitUntil([this] { return !states.empty(); });
    EXPECT_EQ(states.back().code, 9);
    ASSERT_TRUE(states.back().report && states.back().report->written);
    const auto macros = recording->macroCalls();
    // Six macros and no more: the report of the assembled device holds the general data without
    // any measured values.
    ASSERT_EQ(macros.size(), 6u);
    EXPECT_EQ(macros[1], "Run EZavodNumber(text \"11002\")");
    EXPECT_EQ(macros[5], "Run EIsTest()");

    EXPECT_EQ(work->GRX().GetTemperaturePoint(1), 1);
    EXPECT_EQ(work->GRX2().GetTemperaturePoint(2), 1);
    EXPECT_EQ(work->GRX3().GetTemperaturePoint(1), 0);
    for (int c = 1; c <= 6; ++c) {
        EXPECT_NEAR(work->FT()[std::size_t(c)][1], 30.3, 1e-4);
        // The deviation is relative to the reference in percent: with a reference of 30 °C, a
        // reading of 30.3 °C gives about 1 %. The reference comes from the modules' resistance, so
        // it is taken from the procedure and not assumed.
        const double expected = std::fabs(1 - work->FT()[std::size_t(c)][1] / work->FTo()[std::size_t(c)][1]) * 100;
        EXPECT_DOUBLE_EQ(work->dT()[std::size_t(c)][1], expected);
    }
    EXPECT_FALSE(generatorRunning());
    EXPECT_FALSE(work->Running());
}

TEST_F(DeviceTest, AStopEndsAnyStepAndLeavesNoGeneratorChannelRunning)
{
    bool stopped = false;
    onMessage = [&](const std::string& m) {
        // Waits for the moment when generator channel 2 is running, so the stop really has
        // something to switch off.
        if (!stopped && m == "ждем-с..." && work->GIX().GetStarted(2)) {
            stopped = true;
            work->Stop();
        }
    };
    EXPECT_EQ(errorOf([this] { work->RunCheck(); }), kUserAbortText);
    // Guards against a run that ends without ever meeting the condition above.
    EXPECT_TRUE(stopped);
    // The channels may be switched off after RunCheck has thrown, so they get time to stop.
    WaitUntil([this] { return !generatorRunning(); });
    EXPECT_FALSE(generatorRunning());
    EXPECT_TRUE(states.empty());
}

// The check sets no limit on the device's readings, so the log shows what it measured: each
// channel's deviation at both points (a channel far off as plainly as a sound one), then the
// fuse byte and the two flow rates, each under its step's title.
TEST_F(DeviceTest, TheLogShowsEachChannelsDeviationsTheFuseAndTheFlowRates)
{
    // Against a reference of about 30 °C this is a deviation of roughly 173 %, far beyond what a
    // sound channel shows, and the check must log it without failing.
    nor.values[0xC028] = Variant::r4(82.0f); // heating supply, channel 1
    nor.values[0x0043] = Variant::i4(1);     // the fuse
    nor.values[0xC030] = Variant::r4(3.6f);  // heating flow rate
    nor.values[0xC032] = Variant::r4(1.8f);  // hot-water flow rate
    work->RunCheck();
    WaitUntil([this] { return !states.empty(); });
    ASSERT_EQ(states.back().code, 9);

    // Gives the position of a log line, or the size of the log when the line is missing.
    auto at = [this](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    const auto temper = at("Проверка температуры");
    const auto fuse = at("Проверка предохранителя");
    const auto flow = at("Проверка каналов расхода");
    ASSERT_LT(flow, std::ptrdiff_t(log.size()));
    // The lines between two titles belong to the step of the first.
    const std::vector<std::string> deviations(log.begin() + temper + 1, log.begin() + fuse);
    // Six channels at two points each.
    ASSERT_EQ(deviations.size(), 12u) << ::testing::PrintToString(log);
    // Builds the expected line from the procedure's own reference and deviation, so what is
    // compared is the layout, the order and the reading passed in.
    auto line = [this](int channel, int point, const QString& reading) {
        const auto c = std::size_t(channel);
        const auto p = std::size_t(point);
        return (QStringLiteral("Канал %1, точка %2: To = ").arg(channel).arg(point) +
                FloatToStrFixed(work->FTo()[c][p], 2) + QStringLiteral(" °C, T = ") + reading +
                QStringLiteral(" °C, dT = ") + FloatToStrFixed(work->dT()[c][p], 2) + QStringLiteral(" %"))
            .toStdString();
    };
    EXPECT_GT(work->dT()[1][1], 100.0);
    EXPECT_EQ(deviations[0], line(1, 1, FloatToStrFixed(82, 2)));
    EXPECT_EQ(deviations[1], line(2, 1, FloatToStrFixed(30.3, 2)));
    EXPECT_EQ(deviations[11], line(6, 2, FloatToStrFixed(30.3, 2)));
    EXPECT_EQ(std::vector<std::string>(log.begin() + fuse + 1, log.begin() + flow),
              std::vector<std::string>{"Предохранитель: 1"});
    const std::vector<std::string> rates = {
        "Расход из ТС измеренный (подача), м3/ч: " + FloatToStrFixed(3.6, 3).toStdString(),
        "Расход ГВС измеренный, м3/ч: " + FloatToStrFixed(1.8, 3).toStdString()};
    // The comparison runs to the end of the log, so anything written after the two flow rates
    // would be noticed.
    EXPECT_EQ(std::vector<std::string>(log.begin() + flow + 1, log.end()), rates);
}

} // namespace
