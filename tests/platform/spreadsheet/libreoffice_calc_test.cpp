// The LibreOffice Calc backend with a real headless office, started by each test and gone
// (process and profile) when it ends. The template is the project's test template, generated at
// build time; saved reports are read back with python3-xlrd, a reader independent of the office.

#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <sstream>

namespace brenmo::sheet {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

struct XlsCell {
    std::string kind, value;
    bool operator==(const XlsCell&) const = default;
};
std::ostream& operator<<(std::ostream& out, const XlsCell& c) { return out << c.kind << " " << c.value; }

// Cells of the first sheet by (row, column), as python3-xlrd reads them.
std::map<std::pair<int, int>, XlsCell> readXls(const fs::path& file)
{
    const std::string command = "/usr/bin/python3 " BRENMO_SOURCE_DIR "/tests/platform/spreadsheet/read_xls.py '"
                                + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("xlrd could not read " + file.string() + ": " + output);
    std::map<std::pair<int, int>, XlsCell> cells;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int row = 0, column = 0;
        XlsCell cell;
        fields >> row >> column >> cell.kind;
        std::getline(fields >> std::ws, cell.value);
        cells[{row, column}] = cell;
    }
    return cells;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::size_t filesIn(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class LibreOfficeCalcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(work_.path() / "office");
        fs::create_directories(reports_);
        LibreOfficeOptions options;
        options.workDir = work_.path() / "office";
        options.startTimeout = brenmo::testing::kOfficeWait;
        office_ = std::make_unique<LibreOfficeCalc>(options);
        pid_ = office_->officePid();
        profile_ = office_->profileDir();
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(fs::is_directory(profile_));
    }

    void TearDown() override
    {
        office_.reset();
        // The office the test started is stopped by its pid, whatever happened.
        if (pid_ > 0 && processExists(pid_))
            ::kill(pid_, SIGKILL);
    }

    void expectOfficeGone()
    {
        EXPECT_FALSE(processExists(pid_));
        EXPECT_FALSE(fs::exists(profile_));
        EXPECT_EQ(filesIn(work_.path() / "office"), 0u);
    }

    test::TempDir work_;
    fs::path reports_ = work_.path() / "reports";
    std::unique_ptr<LibreOfficeCalc> office_;
    pid_t pid_ = -1;
    fs::path profile_;
};

TEST_F(LibreOfficeCalcTest, FillsATemplateThroughItsMacrosAndSavesAnExcelReport)
{
    // An ODF template under an Excel name: the office must recognise it by its content.
    Workbook& book = office_->addWorkbook(templatePath("test", "calls.xlt"));
    Sheet sheet = book.sheet(1);
    EXPECT_EQ(sheet.cell(1, 1), Value{std::string("Проверка макросов")});

    sheet.setCell(1, 11, std::string("Место 4"));
    sheet.setCell(2, 11, 2.5);
    sheet.setCell(3, 11, true);
    // An integer reaching an "As Double" parameter must arrive whole.
    book.run("ENumber", {std::int64_t{7}});
    book.run("EKinds", {Date::fromCivil(2024, 3, 15), true, std::string("годен")});
    book.run("EMark");
    book.run("EPut", {std::string("x"), std::int64_t{10}, std::int64_t{3}});
    EXPECT_EQ(book.run("ESum", {std::int64_t{2}, 0.5}), Value{2.5});

    const fs::path report = reports_ / "1234.xls";
    book.saveAs(report);
    book.close();
    office_->quit();
    expectOfficeGone();

    const auto cells = readXls(report);
    const std::pair<std::pair<int, int>, XlsCell> expected[] = {
        {{1, 1}, {"text", "Проверка макросов"}},
        {{1, 11}, {"text", "Место 4"}},
        {{2, 11}, {"number", "2.5"}},
        {{3, 11}, {"bool", "1"}},
        {{3, 2}, {"number", "7"}},
        {{4, 2}, {"text", "Date"}},
        {{5, 2}, {"number", "45366"}},
        {{6, 2}, {"text", "Boolean"}},
        {{7, 2}, {"bool", "1"}},
        {{8, 2}, {"text", "годен"}},
        {{9, 2}, {"text", "отмечено"}},
        {{10, 3}, {"text", "x"}},
    };
    for (const auto& [at, cell] : expected) {
        ASSERT_TRUE(cells.count(at)) << "cell (" << at.first << ", " << at.second << ") is empty";
        EXPECT_EQ(cells.at(at), cell) << "cell (" << at.first << ", " << at.second << ")";
    }
    // Only the report: no temporary file, no wrapper library left behind in a file of its own.
    EXPECT_EQ(filesIn(reports_), 1u);
}

TEST_F(LibreOfficeCalcTest, MacroErrorsNameTheMacroAndAFailedSaveKeepsTheEarlierReport)
{
    Workbook& book = office_->addWorkbook(templatePath("test", "calls.xlt"));
    EXPECT_THROW(office_->addWorkbook(templatePath("test", "calls.xlt")), SpreadsheetError);

    try {
        book.run("EFail", {std::string("сломано")});
        FAIL() << "the macro's error was swallowed";
    } catch (const MacroError& e) {
        EXPECT_EQ(e.macro(), "EFail");
        EXPECT_THAT(e.what(), HasSubstr("\"EFail\""));
        EXPECT_THAT(e.text(), HasSubstr("сломано"));
    }
    try {
        book.run("ENoSuchMacro", {1.0});
        FAIL() << "a missing macro ran";
    } catch (const MacroError& e) {
        EXPECT_EQ(e.macro(), "ENoSuchMacro");
    }
    // The workbook goes on working after a failed macro.
    EXPECT_EQ(book.run("ESum", {1.0, 2.0}), Value{3.0});

    const fs::path report = reports_ / "1234_Press.xls";
    book.saveAs(report);
    const std::string earlier = readAll(report);
    ASSERT_FALSE(earlier.empty());

    // The office dies; the next save of the same report must fail without touching it.
    ::kill(pid_, SIGKILL);
    EXPECT_THROW(book.saveAs(report), SpreadsheetError);
    EXPECT_EQ(readAll(report), earlier);
    EXPECT_EQ(filesIn(reports_), 1u);
    office_->quit();
    expectOfficeGone();
}

// The older engine's two templates answer every macro its reports call, with the arguments they
// pass (a compile error would silently disable a whole module: every name is called once).
TEST_F(LibreOfficeCalcTest, TheOlderEngineTemplatesTakeEveryMacroOfTheirReports)
{
    using I = std::int64_t;
    using S = std::string;
    const Date day = Date::fromCivil(2024, 3, 15);

    Workbook& heat = office_->addWorkbook(templatePath("poverka", "NOR20.xlt"));
    heat.run("ETemper", {70.0, 70.05, I{2}, I{3}});
    heat.run("EVolume", {1.0, 1.002, I{1000}, I{2}, I{3}});
    heat.run("EWarm", {0.5, 0.501, I{2}, I{3}});
    heat.sheet(1).setCell(1, 11, S("4"));
    for (const char* m : {"EWorkPlace", "EZavodNumber", "EDevice", "EName", "EPoverkaType"})
        heat.run(m, {S(m) + "-текст"});
    heat.run("EDate", {day});
    heat.run("nor30");
    heat.saveAs(reports_ / "0.xls");
    heat.close();

    Workbook& pressure = office_->addWorkbook(templatePath("poverka", "NOR20P.xlt"));
    pressure.run("EShowQuad");
    pressure.run("ECal", {0.01, 1.002, S("0.000"), I{6}});
    pressure.run("ECal2", {0.0003, S("0.000"), I{6}});
    pressure.run("EIoPoPiDP", {12.0, 0.8, 0.801, 0.799, 0.8, 0.8, 0.016, S("0.000"), I{6}, I{2}});
    pressure.run("ECnlTest", {S("не годен"), I{6}});
    pressure.run("EPMinMax", {S("1.600"), S("4.000"), S("20.000")});
    pressure.run("EIsReady", {false});
    for (const char* m : {"EWorkPlace", "EZavodNumber", "EDevice", "EName", "EPoverkaType"})
        pressure.run(m, {S(m) + "-текст"});
    pressure.run("EDate", {day});
    pressure.run("EDelete");
    pressure.saveAs(reports_ / "_Press.xls");
    pressure.close();
    office_->quit();
    expectOfficeGone();

    const auto heatCells = readXls(reports_ / "0.xls");
    const std::pair<std::pair<int, int>, XlsCell> heatExpected[] = {
        {{1, 11}, {"text", "4"}},          {{2, 2}, {"text", "EDevice-текст"}},
        {{3, 2}, {"text", "EZavodNumber-текст"}}, {{5, 2}, {"date", "45366"}},
        {{8, 2}, {"text", "НОР-30"}},      {{16, 1}, {"number", "2"}},
        {{16, 2}, {"number", "3"}},        {{16, 4}, {"number", "70.05"}},
        {{16, 8}, {"number", "1000"}},     {{16, 11}, {"number", "0.501"}},
        {{33, 2}, {"text", "не проверялся"}}, // channel 3 was not verified
    };
    for (const auto& [at, cell] : heatExpected)
        EXPECT_EQ(heatCells.count(at) ? heatCells.at(at) : XlsCell{}, cell) << "heat (" << at.first << ", " << at.second << ")";

    const auto pressureCells = readXls(reports_ / "_Press.xls");
    const std::pair<std::pair<int, int>, XlsCell> pressureExpected[] = {
        {{8, 2}, {"text", "0 - 1.600"}},   {{8, 3}, {"text", "4.000 - 20.000"}},
        {{9, 2}, {"text", "не годен"}},    {{17, 2}, {"number", "0.01"}},
        {{17, 6}, {"text", "не годен"}},   {{36, 3}, {"number", "12"}},
        {{36, 9}, {"number", "0.016"}},    {{7, 2}, {"text", "EWorkPlace-текст"}},
    };
    for (const auto& [at, cell] : pressureExpected)
        EXPECT_EQ(pressureCells.count(at) ? pressureCells.at(at) : XlsCell{}, cell) << "pressure (" << at.first << ", " << at.second << ")";
    // "EDelete" took the quadratic column away.
    EXPECT_FALSE(pressureCells.count({11, 4}));
    EXPECT_FALSE(pressureCells.count({17, 4}));
}

} // namespace
} // namespace brenmo::sheet
