// The log keeper: line formats, file name, settings, filtering, shut-down.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "platform/ini_file.h"
#include "server/core/log_keeper.h"
#include "tests/server/core/support/log_capture.h"
#include "tests/support/test_waits.h"

namespace brenmo::srv {
namespace {

using testing::TLogCapture;

TLogClock::time_point LocalDate(int year, int month, int day, int hour = 0, int min = 0, int sec = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return TLogClock::from_time_t(std::mktime(&tm));
}

TEST(LogKeeper, FileNamesUseFixedMonthNames)
{
    const struct {
        int month, day;
        const char* name;
    } cases[] = {{1, 5, "05янв2024.log"}, {2, 29, "29фев2024.log"}, {3, 1, "01мар2024.log"},
                 {4, 30, "30апр2024.log"}, {5, 9, "09май2024.log"}, {6, 12, "12июн2024.log"},
                 {7, 4, "04июл2024.log"}, {8, 31, "31авг2024.log"}, {9, 1, "01сен2024.log"},
                 {10, 10, "10окт2024.log"}, {11, 7, "07ноя2024.log"}, {12, 31, "31дек2024.log"}};
    for (const auto& c : cases)
        EXPECT_EQ(LogFileName(LocalDate(2024, c.month, c.day, 12)), c.name);
}

TEST(LogKeeper, LinesHaveTheirExactFormat)
{
    const auto t = LocalDate(2024, 3, 5, 7, 8, 9);
    TSimpleLogTask text("Создание транспорта RS232 (ID = 3)", false);
    text.Time = t;
    EXPECT_EQ(FormatLogLine(text), "05.03.2024 07:08:09\tСоздание транспорта RS232 (ID = 3)");
    TSimpleLogTask debug("ServerFactory ftFreeMaster enter", true);
    debug.Time = t;
    EXPECT_EQ(FormatLogLine(debug), "05.03.2024 07:08:09\tDebug: ServerFactory ftFreeMaster enter");

    TTransportDataLogTask out(12);
    out.Time = t;
    const uint8_t bytes[] = {0x01, 0x03, 0xAF};
    out.SetData(bytes, 3);
    EXPECT_EQ(FormatLogLine(out), "05.03.2024 07:08:09\t12\tOut\tOK\t01 03 AF ");
    TTransportDataLogTask failed(12);
    failed.Time = t;
    failed.Direction = ldIn;
    failed.OK = false;
    EXPECT_EQ(FormatLogLine(failed), "05.03.2024 07:08:09\t12\tIn\tErr\t");
}

TEST(LogKeeper, DataRecordKeepsAnAsciiFrameBeyondSixHundredBytes)
{
    std::vector<uint8_t> frame(kTaskDataSize + 10, 0x3A);
    TTransportDataLogTask record(1);
    record.SetData(frame.data(), 605);
    EXPECT_EQ(record.Length, 605);
    record.SetData(frame.data(), static_cast<int32_t>(frame.size())); // more than it can hold
    EXPECT_EQ(record.Length, kTaskDataSize);
}

TEST(LogKeeper, WritesStartAndClosingLinesAndEverythingQueuedAtShutDown)
{
    TLogCapture log;
    for (int i = 0; i < 200; ++i)
        LogMessage("record " + std::to_string(i));
    const auto lines = log.Lines(); // stops the keeper right after queueing
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_EQ(lines.front(), TLogKeeper::kStartLine);
    EXPECT_EQ(lines[1], "record 0");
    EXPECT_EQ(lines[200], "record 199");
    EXPECT_EQ(lines.back(), TLogKeeper::kStopLine);
    for (const auto& raw : log.RawLines())
        EXPECT_EQ(raw.find('\r'), std::string::npos); // each line ended with CR LF
}

TEST(LogKeeper, NoDebugMessagesDropsDebugRecords)
{
    for (bool noDebug : {false, true}) {
        TLogCapture log(true, noDebug);
        LogDebugMessage("ServerFactory ftFreeMaster enter");
        LogMessage("normal");
        EXPECT_EQ(log.Count("normal"), 1);
        EXPECT_EQ(log.Count("Debug: ServerFactory ftFreeMaster enter"), noDebug ? 0 : 1) << noDebug;
    }
}

TEST(LogKeeper, WithoutKeepLogNoFileIsWrittenButTheFolderIsMadeAndSettingsSaved)
{
    TLogCapture log(false);
    LogMessage("dropped");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(std::filesystem::is_directory(log.Dir() / "Logs"));
    EXPECT_FALSE(std::filesystem::exists(log.LogFile()));
    const IniFile ini(log.IniPath());
    EXPECT_TRUE(ini.valueExists("LogKeeper", "NoDebugMessages"));
    EXPECT_TRUE(ini.valueExists("LogKeeper", "KeepLog"));
    EXPECT_EQ(ini.readString("LogKeeper", "LogDir", ""), (log.Dir() / "Logs").string());
}

TEST(LogKeeper, DefaultSettingsAreWrittenBackAtShutDown)
{
    TLogCapture dir(false); // only for its folder
    const auto ini = dir.Dir() / "fresh.ini";
    {
        TLogKeeper keeper(ini);
        EXPECT_FALSE(keeper.KeepLog());
        EXPECT_FALSE(keeper.NoDebugMessages());
        EXPECT_EQ(keeper.LogDir().filename(), "Logs");
    }
    const IniFile file(ini);
    EXPECT_EQ(file.readString("LogKeeper", "KeepLog", "?"), "0");
    EXPECT_EQ(file.readString("LogKeeper", "NoDebugMessages", "?"), "0");
    EXPECT_TRUE(file.valueExists("LogKeeper", "LogDir"));
}

TEST(LogKeeper, AFileThatCannotBeWrittenIsReportedWithoutAnEndlessChain)
{
    TLogCapture dir(false);
    const auto ini = dir.Dir() / "broken.ini";
    std::ofstream(dir.Dir() / "not-a-folder") << "x";
    IniFile(ini).writeBool("LogKeeper", "KeepLog", true);
    IniFile(ini).writeString("LogKeeper", "LogDir", (dir.Dir() / "not-a-folder" / "Logs").string());
    TLogKeeper keeper(ini);
    for (int i = 0; i < 5; ++i)
        keeper.AddMessage("lost");
    EXPECT_TRUE(keeper.WaitIdle(brenmo::testing::kEventWait)); // the queue runs dry
}

} // namespace
} // namespace brenmo::srv
