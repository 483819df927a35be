// The 022 measuring board's check end to end through BrenmoSrv on the simulated rack: a good
// board passes with its report and nine statistics rows, injected faults fail their channel and
// the board, a supply protection that latches fails with the pin lowered, and no rows are
// written while Statistics is off.

#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/e2e/procedures/board022_bench.h"

#include <QElapsedTimer>
#include <QTimer>

#include <sqlite3.h>

namespace {

using namespace brenmo;
using namespace brenmo::test;

// Rows of TABLE in the database at PATH, or -1 when it cannot be read.
int RowCount(const std::filesystem::path& path, const std::string& table)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    int count = -1;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return count;
}

const char* const kTables[] = {"Сопротивление", "Ток1", "Ток2", "Ток3", "Ток4", "Ток5", "Ток6", "Частота", "Импульсы"};

// Made before the procedure that reports into it.
struct RecordingHolder {
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
};

class Board022Check : protected RecordingHolder, public Board022E2E {
protected:
    explicit Board022Check(bool statistics = true)
        : Board022E2E([rec = recording] { return rec->open(); }, statistics)
    {
    }
};

class Board022CheckWithoutStatistics : public Board022Check {
protected:
    Board022CheckWithoutStatistics() : Board022Check(false) {}
};

TEST_F(Board022Check, AGoodBoardPassesWithItsReportAndStatistics)
{
    ASSERT_EQ(runCheck(), "");
    const zeb::TBoard22Results& r = engine->Results();
    EXPECT_TRUE(r.supplyPass);
    EXPECT_TRUE(r.clockPass);
    EXPECT_TRUE(r.flowAll);
    EXPECT_FALSE(r.faultFlag);
    for (int ch = 0; ch < 6; ++ch) {
        SCOPED_TRACE(ch + 1);
        EXPECT_TRUE(r.impPass[std::size_t(ch)]) << r.deviceCounts[std::size_t(ch)];
        EXPECT_TRUE(r.freqPass[std::size_t(ch)]) << r.deviceFreq[std::size_t(ch)];
        EXPECT_TRUE(r.resPass[std::size_t(ch)]) << r.deviceRes[std::size_t(ch)] << " of " << r.refRes[std::size_t(ch)];
        EXPECT_TRUE(r.channelVerdict[std::size_t(ch)]);
    }
    // Channel 6 hangs on channel 1's output.
    EXPECT_EQ(r.deviceCounts[5], r.deviceCounts[0]);
    EXPECT_TRUE(r.boardVerdict);
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states[0].report && states[0].report->written) << states[0].report->error.toStdString();
    EXPECT_EQ(states[0].report->path, engine->ReportDir() / "22007.xls");
    EXPECT_EQ(recording->macroCalls().back(), "Run EIsTest()");
    EXPECT_TRUE(statisticsErrors.empty());
    for (const char* table : kTables)
        EXPECT_EQ(RowCount(databasePath(), table), 1) << table;
    // The pin is down and the control board out of nothing but its test mode.
    EXPECT_EQ(sim("get nor:3 holding 1 1"), "ok 0");
}

TEST_F(Board022Check, InjectedFaultsFailTheirChannelAndTheBoard)
{
    // Channel 3 loses a tenth of its pulses (and of its frequency); channel 4's sensor reads
    // 40 Ohm high.
    ASSERT_EQ(sim("error nor:7.v3 mul=0.9").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("error nor:7.rtd4 add=40").rfind("ok", 0), 0u);
    ASSERT_EQ(runCheck(), "");
    const zeb::TBoard22Results& r = engine->Results();
    EXPECT_FALSE(r.impPass[2]);
    EXPECT_FALSE(r.channelVerdict[2]);
    EXPECT_FALSE(r.resPass[3]);
    EXPECT_FALSE(r.channelVerdict[3]);
    EXPECT_TRUE(r.faultFlag);
    for (int ch : {0, 1, 4, 5})
        EXPECT_TRUE(r.channelVerdict[std::size_t(ch)]) << ch + 1;
    EXPECT_FALSE(r.boardVerdict);
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states[0].report && states[0].report->written);
    EXPECT_EQ(states[0].report->path, engine->ReportDir() / "err_22007_0.xls");
    // An unfit board's rows stand under its plain serial.
    for (const char* table : kTables)
        EXPECT_EQ(RowCount(databasePath(), table), 1) << table;
}

TEST_F(Board022Check, ALatchingSupplyProtectionFailsTheBoardWithThePinLowered)
{
    ASSERT_EQ(sim("protection-fault nor:3 latch"), "ok latch");
    ASSERT_EQ(runCheck(), "");
    EXPECT_FALSE(engine->Results().supplyPass);
    EXPECT_FALSE(engine->Results().faultFlag); // not a fault of the inputs
    EXPECT_FALSE(engine->Results().boardVerdict);
    EXPECT_EQ(sim("get nor:3 holding 1 1"), "ok 0");
}

TEST_F(Board022Check, TheOperatorsStopEndsTheCheckWithTheBenchAtRest)
{
    bool stopped = false;
    engine->FOnMessage = [&](const QString& text) {
        if (!stopped && text.startsWith(QStringLiteral("Проверка каналов давления - "))) {
            stopped = true;
            QTimer::singleShot(0, [this] { engine->Stop(); });
        }
    };
    EXPECT_EQ(runCheck(), zeb::kUserAbortText);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(engine->Running());
    EXPECT_TRUE(states.empty()); // no report of a stopped check
    zeb::UserAbort = false; // as the next start would
    // What the stop sent goes out without waits: give it a generous while.
    QElapsedTimer since;
    since.start();
    auto late = [&] { return since.elapsed() > 60000; };
    // The currents of both sources go to 0 mA and the control board leaves its test mode.
    for (const char* output : {"zeb:3.i1", "zeb:3.i2", "zeb:3.i3", "zeb:4.i1", "zeb:4.i2", "zeb:4.i3"}) {
        bool zero = false;
        zeb::WaitUntil([&] { return (zero = ZeroCurrent(sim(std::string("get ") + output))) || late(); });
        EXPECT_TRUE(zero) << output;
    }
    zeb::WaitUntil([&] { return sim("get nor:3 holding 0 1") == "ok 0" || late(); });
    EXPECT_EQ(sim("get nor:3 holding 0 1"), "ok 0");
}

TEST_F(Board022CheckWithoutStatistics, NoRowsAreWrittenWhileStatisticsIsOff)
{
    makeDatabase();
    ASSERT_EQ(runCheck(), "");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].report->written);
    for (const char* table : kTables)
        EXPECT_EQ(RowCount(databasePath(), table), 0) << table;
}

} // namespace
