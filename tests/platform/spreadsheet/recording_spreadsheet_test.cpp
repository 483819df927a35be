// The recording backend that the report tests put in place of the office.

#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/peers/temp_dir.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace brenmo::sheet {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Op = SpreadsheetCall::Op;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordingSpreadsheet, RecordsEveryCallWithItsArgumentTypes)
{
    test::TempDir dir;
    auto recording = SpreadsheetRecording::create();
    recording->setResult("ESum", 3.5);
    {
        std::unique_ptr<Spreadsheet> app = recording->open();
        Workbook& book = app->addWorkbook("/t/poverka/NOR20.xlt");
        book.sheet(1).setCell(1, 11, std::string("4"));
        EXPECT_EQ(book.sheet(1).cell(1, 11), Value{std::string("4")});
        book.run("ETemper", {1.5, 2.5, std::int64_t{1}, std::int64_t{2}});
        EXPECT_EQ(book.run("ESum", {std::int64_t{1}, 2.5}), Value{3.5});
        book.run("EDate", {Date{45366}});
        book.run("EIsReady", {false});
        book.saveAs(dir.path() / "0.xls");
        book.close();
        app->quit();
    }
    EXPECT_THAT(recording->described(),
                ElementsAre("AddWorkbook /t/poverka/NOR20.xlt", "SetCell 1 (1, 11) text \"4\"", "Cell 1 (1, 11)",
                            "Run ETemper(double 1.5, double 2.5, int 1, int 2)", "Run ESum(int 1, double 2.5)",
                            "Run EDate(date 45366)", "Run EIsReady(bool false)",
                            "SaveAs " + (dir.path() / "0.xls").string(), "Close", "Quit"));
    EXPECT_EQ(recording->macroCalls().size(), 4u);
    // The saved file holds the calls made before the save.
    EXPECT_THAT(readAll(dir.path() / "0.xls"), HasSubstr("Run EIsReady(bool false)\n"));
}

TEST(RecordingSpreadsheet, FailsOnCueAndKeepsAnEarlierReport)
{
    test::TempDir dir;
    const fs::path report = dir.path() / "12_Press.xls";
    auto recording = SpreadsheetRecording::create();
    std::unique_ptr<Spreadsheet> app = recording->open();
    Workbook& book = app->addWorkbook("/t/NOR20P.xlt");
    book.saveAs(report);
    const std::string earlier = readAll(report);

    recording->failOn(Op::Run, "ECal");
    recording->failOn(Op::SaveAs);
    book.run("EShowQuad");
    try {
        book.run("ECal", {0.0, 1.0, std::string("0.000"), std::int64_t{1}});
        FAIL() << "no error";
    } catch (const MacroError& e) {
        EXPECT_EQ(e.macro(), "ECal");
        EXPECT_THAT(e.what(), HasSubstr("ECal"));
    }
    EXPECT_THROW(book.saveAs(report), SpreadsheetError);
    EXPECT_EQ(readAll(report), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Failing calls are recorded too.
    EXPECT_EQ(recording->calls().back().op, Op::SaveAs);
    EXPECT_EQ(recording->macroCalls().back(), "Run ECal(double 0, double 1, text \"0.000\", int 1)");

    recording->clearFailures();
    book.saveAs(report);
    EXPECT_NE(readAll(report), earlier);
}

TEST(RecordingSpreadsheet, KeepsTheRulesOfTheRealProgram)
{
    auto recording = SpreadsheetRecording::create();
    std::unique_ptr<Spreadsheet> app = recording->open();
    Workbook& book = app->addWorkbook("/t/a.xlt");
    EXPECT_THROW(app->addWorkbook("/t/b.xlt"), SpreadsheetError); // one open workbook
    EXPECT_THROW(book.sheet(2), SpreadsheetError);
    EXPECT_THROW(book.sheet(1).setCell(0, 1, 1.0), SpreadsheetError);
    EXPECT_THROW(book.saveAs("/t/report.txt"), SpreadsheetError);
    book.close();
    app->addWorkbook("/t/b.xlt");
    app->quit();
    EXPECT_THROW(app->addWorkbook("/t/c.xlt"), SpreadsheetError);
}

TEST(RecordingSpreadsheet, IsReadableWhileAnotherThreadRecords)
{
    auto recording = SpreadsheetRecording::create();
    std::thread worker([recording] {
        std::unique_ptr<Spreadsheet> app = recording->open();
        Workbook& book = app->addWorkbook("/t/a.xlt");
        for (int i = 0; i < 200; ++i)
            book.run("EStep", {std::int64_t{i}});
        app->quit();
    });
    for (int i = 0; i < 100; ++i)
        recording->described(); // the test's thread reads while the worker records (TSan build)
    worker.join();
    EXPECT_EQ(recording->macroCalls().size(), 200u);
}

} // namespace
} // namespace brenmo::sheet
