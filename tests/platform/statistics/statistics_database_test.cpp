// The statistics database opener: it never creates a file, refuses one it cannot write, opens
// what the schema script makes, and gives every thread a connection of its own.

#include "platform/statistics/statistics_database.h"
#include "tests/peers/child_process.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using brenmo::StatisticsDatabase;
using brenmo::StatisticsError;

namespace {

// Makes an empty database with the schema script, as an installer would.
fs::path makeDatabase(const fs::path& file)
{
    brenmo::test::ChildProcess script({BRENMO_SOURCE_DIR "/scripts/make-statistics-db", file.string()});
    EXPECT_TRUE(script.waitForOutput("created " + file.string(), brenmo::testing::kEventWait))
        << script.output();
    return file;
}

std::vector<std::string> queryTexts(sqlite3* db, const std::string& sql, const std::string& parameter = {})
{
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    if (!parameter.empty())
        sqlite3_bind_text(statement, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return rows;
}

TEST(StatisticsDatabase, SchemaScriptMakesEveryTableWithItsColumns)
{
    brenmo::test::TempDir dir;
    StatisticsDatabase database(makeDatabase(dir.path() / "statistics.sqlite"));
    sqlite3* db = database.connection().handle();

    const std::vector<std::string> tables = {"Импульсы", "Сопротивление", "Ток1", "Ток2", "Ток3",
                                             "Ток4",     "Ток5",          "Ток6", "Частота"};
    EXPECT_EQ(queryTexts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), tables);
    const std::vector<std::string> columns = {"Дата", "Плата", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (const auto& table : tables)
        EXPECT_EQ(queryTexts(db, "SELECT name FROM pragma_table_info(?)", table), columns) << table;
}

TEST(StatisticsDatabase, SchemaScriptLeavesAnExistingFileAlone)
{
    brenmo::test::TempDir dir;
    const fs::path file = dir.write("statistics.sqlite", "not a database");
    brenmo::test::ChildProcess script({BRENMO_SOURCE_DIR "/scripts/make-statistics-db", file.string()});
    EXPECT_TRUE(script.waitForOutput("exists already", brenmo::testing::kEventWait)) << script.output();
    EXPECT_EQ(fs::file_size(file), std::string("not a database").size());
}

TEST(StatisticsDatabase, RefusesFilesItCannotWriteRowsInto)
{
    brenmo::test::TempDir dir;
    const fs::path readOnly = makeDatabase(dir.path() / "read-only.sqlite");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    const bool privileged = ::geteuid() == 0; // root writes a read-only file all the same

    struct Case {
        const char* what;
        fs::path file;
        bool refused;
    };
    const Case cases[] = {
        {"missing", dir.path() / "statistics.sqlite", true},
        {"a folder", dir.path(), true},
        {"no database", dir.write("text.sqlite", std::string(4096, 'x')), true},
        {"read-only", readOnly, !privileged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            EXPECT_THROW(StatisticsDatabase{c.file}, StatisticsError);
        } else {
            EXPECT_NO_THROW(StatisticsDatabase{c.file});
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "statistics.sqlite")); // never created
}

TEST(StatisticsDatabase, ErrorNamesTheFile)
{
    brenmo::test::TempDir dir;
    const fs::path missing = dir.path() / "statisticsLUM.sqlite";
    try {
        StatisticsDatabase database(missing);
        FAIL() << "opened a missing file";
    } catch (const StatisticsError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
}

TEST(StatisticsDatabase, EachThreadGetsItsOwnConnection)
{
    brenmo::test::TempDir dir;
    StatisticsDatabase database(makeDatabase(dir.path() / "statistics.sqlite"));
    sqlite3* mine = database.connection().handle();
    EXPECT_EQ(database.connection().handle(), mine);

    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    // A row written on another thread's connection is seen on this one's.
    std::thread writer([&] {
        first = database.connection().handle();
        second = database.connection().handle();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(first, "INSERT INTO \"Частота\" VALUES (?, ?, 0, 0, 0, 0, 0, 0)", -1, &insert, nullptr);
        sqlite3_bind_text(insert, 1, "17.12.2026", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 2, 1234);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    });
    writer.join();
    std::thread other([&] { EXPECT_NE(database.connection().handle(), mine); });
    other.join();

    EXPECT_NE(first, mine);
    EXPECT_EQ(first, second);
    EXPECT_EQ(queryTexts(mine, "SELECT \"Дата\" || ' ' || \"Плата\" FROM \"Частота\""),
              std::vector<std::string>{"17.12.2026 1234"});
}

TEST(StatisticsDatabase, FilesLieInTheProgramFolder)
{
    brenmo::test::TempDir dir;
    ::setenv("BRENMO_PROGRAM_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(brenmo::statisticsFilePath(brenmo::StatisticsKind::Boards), dir.path() / "statistics.sqlite");
    EXPECT_EQ(brenmo::statisticsFilePath(brenmo::StatisticsKind::Lum), dir.path() / "statisticsLUM.sqlite");
    ::unsetenv("BRENMO_PROGRAM_DIR");
}

} // namespace
