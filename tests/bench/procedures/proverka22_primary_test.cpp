// TProverka22Primary on recording server clients (modules, board and bench control board each on
// a line of their own) and a recording spreadsheet: the reference rotations, the supply
// protection and its pin, the clock tolerance, the pulse wait, the reference resistors, the
// verdict, results cleared at the start, the report's macros and the statistics rows.

#include "bench/core/bench_ini.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork22_primary.h"
#include "bench/devices/stend20m.h"
#include "bench/procedures/proverka22_primary.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "platform/statistics/statistics_database.h"
#include "tests/bench/procedures/engine_fixture.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
namespace sheet = brenmo::sheet;
namespace fs = std::filesystem;

// Register numbers as the fakes key them. The pin and the latch are looked up on the control
// board's line (stend), the global errors and the clock on the 022 board's line (nor), so a number
// means something only together with its line.
constexpr int kPinReg = 0x0001;
constexpr int kLatchReg = 0x0003;
constexpr int kGlobalErrorReg = 0x0000;
constexpr int kClockReg = 0x8002;

// Opens single checks to the tests, so that one step can be run and judged without a whole
// RunCheck.
class TTestProverka : public TProverka22Primary {
public:
    using TProverka22Primary::TProverka22Primary;
    using TBoardCheckBench::CheckClock;
    using TBoardCheckBench::CheckSupplyProtection;
    using TBoardCheckBench::PulseWaitSeconds;
    using TProverka22Primary::CheckFreqTempTime;
    using TProverka22Primary::Verdict;

    // Marks a run as going on although RunCheck was not called. The tests that call
    // CheckSupplyProtection or CheckFreqTempTime directly do this first; those of the clock and
    // the pulse wait do not.
    void BeginCheck() { FRunning = true; }
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }
    // Hands out the engine's own results, not a copy: what a test writes here is what Verdict and
    // StartReport then work on. The reference ends with the engine.
    TBoard22Results& Mutable() { return FResults; }
};

// Every check passed.
TBoard22Results AllPassed()
{
    // Sets the pass flags and the marks of what was checked, nothing measured. A test that
    // compares numbers has to fill references and readings itself. The fault flag also keeps its
    // default.
    TBoard22Results r;
    r.impPass.fill(true);
    r.freqPass.fill(true);
    r.resPass.fill(true);
    // Rows are points and columns are channels, both counted from 0, so pressPass[3][1] is point
    // 4, channel 2.
    for (auto& point : r.pressPass)
        point.fill(true);
    r.clockPass = true;
    r.flowPass.fill(true);
    r.flowAll = true;
    r.supplyPass = true;
    r.boardVerdict = true;
    // A whole check has run.
    r.supplyChecked = r.pulsesChecked = r.freqResChecked = r.clockChecked = r.flowChecked = true;
    r.pressurePointsChecked = 6;
    return r;
}

class Proverka22PrimaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        // Procedure time runs a thousand times faster, so that the minute the short is held does
        // not cost the test a minute. TearDown puts the scale back to 1, because the setting
        // outlives the fixture.
        SetProcedureTimeScale(1000);
        UserAbort = false;
    }

    void TearDown() override
    {
        // The engine goes first, while everything it refers to still lives. Its callbacks push
        // into messages, states and statisticsErrors, which are declared after it and would
        // otherwise be destroyed before it.
        work.reset();
        UserAbort = false;
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // The procedure with the 022 board and the control board bound to their lines.
    void make()
    {
        // The factory holds its own shared pointer to the recording. The callbacks are attached
        // only after construction, so a failure in the constructor reaches the test as an
        // exception and through no callback. Settings a test needs at construction must be in the
        // ini before make() is called.
        work = std::make_unique<TTestProverka>([rec = recording] { return rec->open(); });
        work->FOnMessage = [this](const QString& s) { messages.push_back(s.toStdString()); };
        work->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        work->FOnStatisticsError = [this](const QString& s) { statisticsErrors.push_back(s.toStdString()); };
        // The version comes before the binding, which goes to whatever model Device() returns at
        // that moment.
        work->SetVersion(std::uint8_t(4));
        bind(*work->Device(), nor, 7);
        bind(work->Stend(), stend, 3);
    }

    // The seven modules on the modules' line.
    void bindModules()
    {
        // Addresses run from 1 to 7 in the order of the list: GIX 1 and 2, GKX 3 and 4, GRX 5 to
        // 7. make() leaves the modules unbound; a test that reads them calls this as well.
        int address = 1;
        for (TModuleDriver* m : std::initializer_list<TModuleDriver*>{&work->GIX(1), &work->GIX(2), &work->GKX(1),
                                                                       &work->GKX(2), &work->GRX(1), &work->GRX(2),
                                                                       &work->GRX(3)}) {
            m->SetMBManager(&zeb.manager);
            m->SetMBAddress(address++);
            m->RequestQID();
        }
    }

    // RequestQID takes no arguments, so the manager and the address are set before it.
    static void bind(TNORKBase& model, AnsweredLine& line, int address)
    {
        model.SetMBManager(&line.manager);
        model.SetMBAddress(address);
        model.RequestQID();
    }

    // Gives the text of the exception, or an empty string when fn returns normally. Comparing with
    // "" is therefore the test for success. Anything not derived from std::exception passes
    // through and fails the test.
    static std::string errorOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    void writeProverka(const char* key, int value)
    {
        // This local ini hides the fixture's sandbox member of the same name. The value stays in
        // the settings for the rest of the test, also for engines made later.
        brenmo::zeb::TBenchIni ini;
        ini.WriteInteger(QStringLiteral("Proverka"), QString::fromUtf8(key), value);
    }

    fs::path databasePath() const { return fs::path(programDir.path().toStdString()) / "statistics.sqlite"; }

    // An empty statistics database with the tables the bench writes (TABLES, or all nine).
    void makeDatabase(std::vector<std::string> tables = {})
    {
        // An empty list stands for all nine tables: three named here and one current table for
        // each of six channels. A database without tables can't be asked for this way.
        if (tables.empty()) {
            tables = {"Сопротивление", "Частота", "Импульсы"};
            for (int ch = 1; ch <= 6; ++ch)
                tables.push_back("Ток" + std::to_string(ch));
        }
        sqlite3* db = nullptr;
        // A failed ASSERT leaves this helper only; the calling test goes on with whatever database
        // there is.
        ASSERT_EQ(sqlite3_open(databasePath().c_str(), &db), SQLITE_OK);
        for (const std::string& t : tables) {
            // The column order matters to rowsOf, which reads by position: 0 is the date, 1 the
            // serial, 2 to 7 the six values.
            const std::string sql = "CREATE TABLE \"" + t
                                    + "\" (\"Дата\" TEXT, \"Плата\" INTEGER, V1 REAL, V2 REAL, V3 REAL, V4 REAL, V5 REAL, V6 REAL)";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);
    }

    // The rows of TABLE as "date serial v1 .. v6".
    std::vector<std::string> rowsOf(const std::string& table) const
    {
        sqlite3* db = nullptr;
        sqlite3_open(databasePath().c_str(), &db);
        std::vector<std::string> rows;
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT * FROM \"" + table + "\"";
        // A table that does not exist fails here and yields no rows, just as an empty table does.
        // A test that expects emptiness must know that the table was created.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                row += " " + std::to_string(sqlite3_column_int64(st, 1));
                // The g format keeps six significant digits, which hides the binary noise of
                // computed percentages: a deviation stored as 0.1000000000000x reads "0.1".
                for (int i = 2; i < 8; ++i)
                    row += " " + fmt::format("{:g}", sqlite3_column_double(st, i));
                rows.push_back(row);
            }
        }
        // The statement is finalized before the close, since SQLite refuses to close a connection
        // that still has one. After a failed prepare st is null, and finalizing null does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    AnsweredLine zeb, nor, stend;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<TTestProverka> work;
    std::vector<std::string> messages;
    std::vector<TProcedureState> states;
    std::vector<std::string> statisticsErrors;
};

// The remainder in the entry formula is the non-negative one. Channel 1 at point 2 gives -1 mod 6
// = 5, so entry 6: current 20, frequency 450 * 6 = 2700, sensor 2, point 2. The plain C++
// remainder would give -1 and entry 0. The entries are written out by hand so the test does not
// repeat the calculation it checks.
TEST_F(Proverka22PrimaryTest, TheReferenceTablesShiftByOneChannelPerPoint)
{
    struct Case {
        int channel, point, entry;
    };
    // Entry ((ch - p) mod 6) + 1.
    const Case cases[] = {{1, 1, 1}, {6, 1, 6}, {1, 2, 6}, {3, 2, 2}, {2, 3, 6}, {6, 6, 1}, {1, 6, 2}, {5, 4, 2}};
    const double currents[] = {1, 4, 8, 12, 16, 20};
    const int sensors[] = {0, 0, 1, 1, 2, 2};
    const int points[] = {0, 1, 1, 2, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " point " << c.point);
        EXPECT_EQ(TProverka22Primary::GetRefCurrent(c.channel, c.point), currents[c.entry - 1]);
        EXPECT_EQ(TProverka22Primary::GetRefFrequency(c.channel, c.point), 450.0 * c.entry);
        EXPECT_EQ(TProverka22Primary::GetRefSensor(c.channel, c.point), sensors[c.entry - 1]);
        EXPECT_EQ(TProverka22Primary::GetRefPoint(c.channel, c.point), points[c.entry - 1]);
    }
}

// A pass needs three things in turn: an error on the first read of the global errors, no latch,
// and no error afterwards. Each other case spoils one of these or stops the run, and all must
// leave the pin lowered.
TEST_F(Proverka22PrimaryTest, TheSupplyPinIsLoweredOnEveryWayOut)
{
    struct Case {
        const char* name;
        int firstErrors, secondErrors, latch;
        bool stopInCountdown;
        bool passes;
    };
    const Case cases[] = {
        {"trips, holds no latch and recovers", 4, 0, 0, false, true},
        {"never trips", 0, 0, 0, false, false},
        {"latches", 4, 0, 1, false, false},
        {"does not recover", 4, 4, 0, false, false},
        {"the operator stops", 4, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        int errorReads = 0;
        // The hook runs before the fake answers, so the value set here is the one the engine gets.
        // The first read of a case sees firstErrors, and each later one sees secondErrors.
        nor.beforeRead = [&](int reg) {
            if (reg == kGlobalErrorReg)
                nor.values[kGlobalErrorReg] = brenmo::Variant::i4(errorReads++ == 0 ? c.firstErrors : c.secondErrors);
        };
        stend.values[kLatchReg] = brenmo::Variant::i4(c.latch);
        work->BeginCheck();
        // The stop comes in the minute the short is held.
        bool stopped = false;
        // Replaces the callback set by make(). The stop is handed to after() instead of being
        // called inside the engine's own message, and the flag keeps a repeated message from
        // asking for it twice.
        work->FOnMessage = [&](const QString& s) {
            if (c.stopInCountdown && !stopped && s == QStringLiteral("ждем-с...")) {
                stopped = true;
                after(0, [this] { work->Stop(); });
            }
        };
        bool passed = false;
        const std::string error = errorOf([&] { passed = work->CheckSupplyProtection(); });
        // Only the operator's stop ends in an exception. A protection that fails its check is an
        // ordinary result, returned as false.
        EXPECT_EQ(error, c.stopInCountdown ? kUserAbortText : "");
        EXPECT_EQ(passed, c.passes);
        // The last pin write lowers it (a stop sends it unawaited: wait until it went out).
        WaitUntil([&] { return stend.writesTo(kPinReg).size() >= 2; });
        const std::vector<std::string> pin = stend.writesTo(kPinReg);
        // Exactly one raise and one lowering. It must be an ASSERT, because front() and back()
        // need elements.
        ASSERT_EQ(pin.size(), 2u);
        EXPECT_EQ(pin.front(), "17:1"); // type 17 (byte), raised
        EXPECT_EQ(pin.back(), "17:0");
        // The engine goes while the locals its callbacks refer to are still in scope. The lines
        // outlive it, so their records are emptied for the next case: two old pin writes would
        // satisfy the wait at once and make the count 4.
        work.reset();
        UserAbort = false;
        stend.sent.clear();
        nor.sent.clear();
        nor.values.clear();
        stend.values.clear();
    }
}

TEST_F(Proverka22PrimaryTest, TheClockPassesWithinTheToleranceEitherWay)
{
    struct Case {
        int tolerance; // 0: the default
        qint64 offset; // seconds the board is ahead
        bool passes;
    };
    // Without a setting the limit lies at 10 seconds, inclusive: 10 passes and 11 fails, on either
    // side. The two-day case has the same time of day and shows that the date counts too. The
    // tolerance of 30 must stay last, since it remains in the ini and a later case with 0 would
    // still run under it.
    const Case cases[] = {{0, 0, true},    {0, 10, true},  {0, -10, true},   {0, 11, false},
                          {0, -11, false}, {0, 2 * 86400, false}, {0, -3600, false}, {30, 30, true}};
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " offset " << c.offset);
        if (c.tolerance)
            writeProverka("ClockTolerance", c.tolerance);
        make();
        work->SetClock([&] { return now; });
        const QDateTime device = now.addSecs(c.offset);
        // The register holds the seconds that ClockSeconds makes of date and time, so the board's
        // reading is built with the same function. With the bench clock standing still, the
        // difference is exactly the offset of the case.
        nor.values[kClockReg] = brenmo::Variant::ui4(std::uint32_t(ClockSeconds(device.date(), device.time())));
        EXPECT_EQ(work->CheckClock(), c.passes);
        work.reset();
    }
}

TEST_F(Proverka22PrimaryTest, ThePulseWaitRoundsHalfASecondToEven)
{
    // The cases fit the setting plus half a second, with ties going to the even number: 20.5
    // becomes 20, 21.5 becomes 22, 0.5 becomes 0 and 1.5 becomes 2. An even setting stays as it is
    // and an odd one grows by one.
    const std::pair<int, int> cases[] = {{20, 20}, {21, 22}, {0, 0}, {1, 2}};
    for (const auto& [waiting, expected] : cases) {
        SCOPED_TRACE(waiting);
        brenmo::zeb::TBenchIni().WriteInteger(QStringLiteral("Times"), QStringLiteral("НОРК-022 (измеритель) ожидание"), waiting);
        make();
        EXPECT_EQ(work->PulseWaitSeconds(), expected);
        work.reset();
    }
}

TEST_F(Proverka22PrimaryTest, ReferenceResistorsAreCheckedAgainstRminAndRmax)
{
    make();
    const std::string range = " Опорное сопротивление может принимать значения от 499 до 501 Ом.";
    struct Case {
        const char* text;
        std::string error;
        bool outOfRange;
    };
    // Blanks around the number are accepted, yet the text is kept as typed. A value out of range
    // is stored and flagged before the error is raised, so the form can show it. 502 must stay
    // last: the check after the loop expects its text and flag to survive a refused entry.
    const Case cases[] = {{"499", "", false}, {" 501 ", "", false}, {"498", range, true}, {"502", range, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { work->SetOporRes22(c.text); }), c.error);
        EXPECT_EQ(work->OporRes()[2].text.toStdString(), c.text);
        EXPECT_EQ(work->OporRes()[2].outOfRange, c.outOfRange);
    }
    // No number: the text and the flag stay as they were.
    EXPECT_EQ(errorOf([&] { work->SetOporRes22("5o0"); }), " '5o0' - не целое число");
    EXPECT_EQ(work->OporRes()[2].text.toStdString(), "502");
    EXPECT_TRUE(work->OporRes()[2].outOfRange);
    EXPECT_TRUE(work->AnyOporResOutOfRange());
}

TEST_F(Proverka22PrimaryTest, TheBoardVerdictNeedsEveryCheck)
{
    using Spoil = std::function<void(TBoard22Results&)>;
    // Each entry spoils one check of a fully passed board. The flow case clears the direction and
    // the sum flag together, so that the two do not contradict each other.
    const std::vector<std::pair<const char*, Spoil>> cases{
        {"nothing", [](TBoard22Results&) {}},
        {"pulse input 3", [](TBoard22Results& r) { r.impPass[2] = false; }},
        {"frequency 6", [](TBoard22Results& r) { r.freqPass[5] = false; }},
        {"resistance 1", [](TBoard22Results& r) { r.resPass[0] = false; }},
        {"pressure point 4 channel 2", [](TBoard22Results& r) { r.pressPass[3][1] = false; }},
        {"clock", [](TBoard22Results& r) { r.clockPass = false; }},
        {"flow direction 2", [](TBoard22Results& r) { r.flowPass[1] = false; r.flowAll = false; }},
        {"supply protection", [](TBoard22Results& r) { r.supplyPass = false; }},
    };
    make();
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        work->Mutable() = AllPassed();
        // Starting from false makes the "nothing" case meaningful: there the verdict can only be
        // true if Verdict() set it.
        work->Mutable().boardVerdict = false;
        spoil(work->Mutable());
        work->Verdict();
        EXPECT_EQ(work->Results().boardVerdict, std::string(name) == "nothing");
    }
}

TEST_F(Proverka22PrimaryTest, ARunStartsFromClearedResults)
{
    make();
    // Everything is set first, the fault flag too, so that a false afterwards proves clearing. No
    // serial was entered, and the run ends on that error with the results already cleared: the
    // clearing comes before the serial is looked at.
    work->Mutable() = AllPassed();
    work->Mutable().faultFlag = true;
    EXPECT_EQ(errorOf([&] { work->RunCheck(); }), "Не задан серийный номер прибора.");
    EXPECT_FALSE(work->Results().boardVerdict);
    EXPECT_FALSE(work->Results().clockPass);
    EXPECT_FALSE(work->Results().supplyPass);
    EXPECT_FALSE(work->Results().faultFlag);
    EXPECT_FALSE(work->Results().impPass[0]);
    EXPECT_FALSE(work->Running());
}

TEST_F(Proverka22PrimaryTest, TheReportCallsEveryMacroAndNamesAnUnfitBoardAfterItsSerial)
{
    make();
    work->SetZavodNumber("22007");
    for (auto set : {&TBoardCheckBench::SetOporRes9, &TBoardCheckBench::SetOporRes10, &TBoardCheckBench::SetOporRes22,
                     &TBoardCheckBench::SetOporRes23})
        (work.get()->*set)("500");
    // The board verdict stays true although one point failed. The report's name follows the
    // verdict, so this report still gets the plain serial.
    TBoard22Results r = AllPassed();
    r.pressPass[1][4] = false; // point 2, channel 5
    work->Mutable() = r;
    work->StartReport();
    WaitUntil([&] { return states.size() >= 1; });
    ASSERT_TRUE(states[0].report && states[0].report->written) << states[0].report->error.toStdString();
    EXPECT_EQ(states[0].report->path, work->ReportDir() / "22007.xls");
    const std::vector<std::string> macros = recording->macroCalls();
    // Six blocks of nine (EImp, EFreq, EResis and six ECurrent) make 54. Then come 3 EStream, 4
    // EOporRes, ETime with EPressSen, five more and the closing EIsTest, 69 in all.
    ASSERT_EQ(macros.size(), 6u * 9 + 3 + 4 + 2 + 5 + 1);
    EXPECT_EQ(macros[0], "Run EImp(bool true, text \"General\", int 1)");
    EXPECT_EQ(macros[1], "Run EFreq(bool true, text \"0.000\", int 1)");
    EXPECT_EQ(macros[2], "Run EResis(bool true, text \"0.000\", int 1)");
    EXPECT_EQ(macros[3], "Run ECurrent(bool true, text \"0.000\", int 1, int 1)");
    // Block 2 starts at index 9; past its first three macros, the fifth current is at 9 + 3 + 4 =
    // 16, which is point 2, channel 5, the one spoiled above.
    EXPECT_EQ(macros[9 + 3 + 4], "Run ECurrent(bool false, text \"0.000\", int 2, int 5)");
    EXPECT_EQ(macros[54], "Run EStream(bool true, int 1)");
    EXPECT_EQ(macros[57], "Run EOporRes(text \"500\", int 1, bool true)");
    EXPECT_EQ(macros[60], "Run EOporRes(text \"500\", int 4, bool true)");
    EXPECT_EQ(macros[61], "Run ETime(bool true)");
    EXPECT_EQ(macros[62], "Run EPressSen(bool true)");
    EXPECT_EQ(macros[64], "Run EZavodNumber(text \"22007\")");
    EXPECT_EQ(macros.back(), "Run EIsTest()");

    // An unfit board: err_<serial>_0, then _1.
    work->Mutable().boardVerdict = false;
    for (int n = 0; n < 2; ++n) {
        work->StartReport();
        WaitUntil([&] { return states.size() >= std::size_t(2 + n); });
        EXPECT_EQ(states[std::size_t(1 + n)].report->path, work->ReportDir() / ("err_22007_" + std::to_string(n) + ".xls"));
    }
}

TEST_F(Proverka22PrimaryTest, StatisticsRowsAreAllWrittenOrNone)
{
    // Tables and setting both come before make(), because the constructor throws when statistics
    // are on and no database is found.
    makeDatabase();
    writeProverka("Statistics", 1);
    make();
    TBoard22Results r = AllPassed();
    r.refRes.fill(1000);
    r.deviceRes.fill(1001); // +0.1 %
    r.deviceFreq.fill(2525); // +1 %
    // The pulse table takes the plain difference in counts: 1003 against 1000 is stored as 3, not
    // as 0.3 %.
    for (int ch = 0; ch < 6; ++ch) {
        r.generatedCounts[std::size_t(ch)] = 1000;
        r.deviceCounts[std::size_t(ch)] = 1000 + ch;
    }
    // The current's deviation is taken from the 20 mA span and not from the reference, so 0.2 is 1
    // % at every point: 1.2 against 1 counts as much as 20.2 against 20.
    for (int p = 1; p <= 6; ++p)
        for (int ch = 1; ch <= 6; ++ch)
            r.current[std::size_t(p - 1)][std::size_t(ch - 1)] = TProverka22Primary::GetRefCurrent(ch, p) + 0.2; // +1 %
    const QDate date(2026, 3, 9);
    work->ExportStatistics({r, "22007", date, true});
    EXPECT_EQ(rowsOf("Сопротивление"), std::vector<std::string>{"09.03.2026 22007 0.1 0.1 0.1 0.1 0.1 0.1"});
    EXPECT_EQ(rowsOf("Частота"), std::vector<std::string>{"09.03.2026 22007 1 1 1 1 1 1"});
    EXPECT_EQ(rowsOf("Импульсы"), std::vector<std::string>{"09.03.2026 22007 0 1 2 3 4 5"});
    for (int ch = 1; ch <= 6; ++ch)
        EXPECT_EQ(rowsOf("Ток" + std::to_string(ch)), std::vector<std::string>{"09.03.2026 22007 1 1 1 1 1 1"});

    // A resistor out of range writes nothing.
    work->ExportStatistics({r, "22008", date, false});
    EXPECT_EQ(rowsOf("Частота").size(), 1u);
}

TEST_F(Proverka22PrimaryTest, AMissingTableRollsTheBoardsRowsBack)
{
    // All tables but the one for pulses. Whatever was inserted into the others before the failure
    // must be gone afterwards.
    makeDatabase({"Сопротивление", "Ток1", "Ток2", "Ток3", "Ток4", "Ток5", "Ток6", "Частота"});
    writeProverka("Statistics", 1);
    make();
    TBoard22Results r = AllPassed();
    r.refRes.fill(500);
    r.deviceRes.fill(500);
    EXPECT_NE(errorOf([&] { work->ExportStatistics({r, "22007", QDate(2026, 3, 9), true}); }), "");
    EXPECT_TRUE(rowsOf("Сопротивление").empty());
    EXPECT_TRUE(rowsOf("Частота").empty());

    // Through the report: the report is saved and the failure is told apart.
    work->SetZavodNumber("22007");
    work->Mutable() = r;
    work->StartReport();
    // Waits for both, since the report's state and the statistics error arrive through separate
    // callbacks and the test relies on no order between them.
    WaitUntil([&] { return states.size() >= 1 && !statisticsErrors.empty(); });
    EXPECT_TRUE(states[0].report->written);
    EXPECT_TRUE(rowsOf("Сопротивление").empty());
}

TEST_F(Proverka22PrimaryTest, StatisticsOffNeedsNoDatabase)
{
    make(); // no database file, Statistics off by default
    EXPECT_FALSE(work->StatisticsOn());
    work->ExportStatistics({AllPassed(), "22007", QDate(2026, 3, 9), true});
    // The file itself is looked for, because rowsOf opens with sqlite3_open, which can create a
    // missing database.
    EXPECT_FALSE(fs::exists(databasePath()));
    work.reset();
    // On without a database: the procedure cannot be made.
    writeProverka("Statistics", 1);
    EXPECT_THROW(make(), brenmo::StatisticsError);
}

TEST_F(Proverka22PrimaryTest, FlashingWithoutTheProgrammerRaisesItsTextAfterTheTransitMode)
{
    QTemporaryDir bootload; // no bootload.ini: no programmer installed
    ::setenv("BRENMO_BOOTLOAD_DIR", bootload.path().toLocal8Bit().constData(), 1);
    make();
    std::vector<std::string> log;
    work->FOnLog = [&](const QString& s) { log.push_back(s.toStdString()); };
    // The log line and the single write to the control board show how far it got: the transit mode
    // is set before the programmer is looked for.
    EXPECT_EQ(errorOf([&] { work->ProgramFirmware(); }),
              "Прошивка не возможна.\rУстановите БренмоПрог версии 4.0 или выше.");
    ::unsetenv("BRENMO_BOOTLOAD_DIR");
    EXPECT_EQ(log, std::vector<std::string>{"Программирование модуля ПП"});
    EXPECT_EQ(stend.writesTo(0x0004).size(), 1u); // the control board's transit mode
    EXPECT_TRUE(work->ProgrammingFailed());
}


TEST_F(Proverka22PrimaryTest, ResistanceAndFrequencyPassWithinFivePerCentInclusive)
{
    make();
    bindModules();
    zeb.floatsAreOhms = true;
    zeb.ohms = 1000; // every reference resistor of the modules
    // Channel ch: resistance and frequency at FACTORS[ch] of their references.
    const double factors[6] = {1.049, 1.051, 0.951, 0.949, 1.0, 1.0};
    // The factors lie 0.1 % to either side of the limit. Channel 1 reads 1049 against 1000 and
    // 2622.5 against 2500 and passes; channel 2 reads 1051 and 2627.5 and fails both.
    const bool passes[6] = {true, false, true, false, true, true};
    for (int ch = 1; ch <= 6; ++ch) {
        // Each channel's block is 8 registers long, with the frequency at its start and the
        // resistance 2 further on. Channel 6 is at 0xC070 and 0xC072.
        nor.values[0xC04A + 8 * (ch - 1)] = brenmo::Variant::r4(float(1000 * factors[ch - 1]));
        nor.values[0xC048 + 8 * (ch - 1)] = brenmo::Variant::r4(float(2500 * factors[ch - 1]));
    }
    work->BeginCheck();
    // Channels out of tolerance raise no error; they are recorded in the flags and in faultFlag,
    // and the check goes on to the remaining channels.
    ASSERT_EQ(errorOf([&] { work->CheckFreqTempTime(); }), "");
    for (int ch = 1; ch <= 6; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(work->Results().refRes[std::size_t(ch - 1)], 1000);
        EXPECT_EQ(work->Results().resPass[std::size_t(ch - 1)], passes[ch - 1]);
        EXPECT_EQ(work->Results().freqPass[std::size_t(ch - 1)], passes[ch - 1]);
    }
    EXPECT_TRUE(work->Results().faultFlag);
}

} // namespace
