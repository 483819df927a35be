// The report templates of the board and device check procedures, with a real headless office:
// every macro a procedure's report calls is run once with the argument types the procedure
// sends, and the value must land in its cell. One office serves all templates (office starts are
// slow); a compile error in a template's module would silently disable all of its macros, so each
// name is called.

#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>

namespace brenmo::sheet {
namespace {

namespace fs = std::filesystem;
using I = std::int64_t;
using S = std::string;

// What one cell must hold after a macro ran; rows and columns count from 1. Numbers read back as
// doubles whatever was sent: the I{3} given to "EResCal" is expected as 3.0, and the date 15 March
// 2024 as its day number 45366.0.
struct Landed {
    int row, column;
    Value value;
};

// One macro with its arguments and the cells it must fill. A macro may fill several cells, and
// those not listed go unchecked.
struct MacroCall {
    std::string macro;
    std::vector<Value> args;
    std::vector<Landed> cells;
};

// kind and file name both the built template to open and the source directory templates/kind/file
// that macrosOf reads. The calls run in the order listed, on one workbook.
struct ProcedureTemplate {
    std::string kind, file;
    std::vector<MacroCall> calls;
};

const S good = "годен";
const S bad = "не годен";
// Stands where a check was not run, even if its outcome flag is true. In the LUM calls
// "EContrastButtons" gets {true, true, true, false}: two outcomes, then whether each was run, so
// the first cell says good and the second says this.
const S skipped = "не проверялось";

// The five values every newer procedure's report hands over, in the same cells of every template.
const std::vector<MacroCall> baseOperations = {
    {"EWorkPlace", {S("3")}, {{2, 2, S("3")}}},
    // A text stays a text: the serial number keeps its leading zero.
    {"EZavodNumber", {S("0123")}, {{3, 2, S("0123")}}},
    {"ESOVersion", {S("НОРК-022 v1.07")}, {{4, 2, S("НОРК-022 v1.07")}}},
    {"EName", {S("Иванов И. И.")}, {{5, 2, S("Иванов И. И.")}}},
    {"EDate", {Date::fromCivil(2024, 3, 15)}, {{6, 2, 45366.0}}},
};

// Joins the parts in the order given. That order matters where "EIsTest" closes the list: it
// reports on the results already in the sheet, so it has to run after them.
std::vector<MacroCall> concat(std::initializer_list<std::vector<MacroCall>> parts)
{
    std::vector<MacroCall> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The LUM module's and device's reports share these calls and cells; "EIsTest" then counts the
// five failures among them.
const std::vector<MacroCall> lumCommonCalls = {
    {"EEEPROM", {true, false}, {{9, 2, good}, {10, 2, bad}}},
    {"EContrastButtons", {true, true, true, false}, {{11, 2, good}, {12, 2, skipped}}},
    {"ERS232", {false, true}, {{13, 2, bad}}},
    {"EModeTime", {true, true, true, false}, {{14, 2, good}, {15, 2, skipped}}},
    {"EImpMode", {true, false, true, true}, {{16, 2, good}, {17, 2, bad}}},
    {"EImp", {true, I{1}}, {{24, 2, good}}},
    {"EFreq", {false, I{1}}, {{24, 3, bad}}},
    {"EResis", {true, I{1}}, {{28, 2, good}}},
    {"ECurrent", {false, I{6}, I{2}}, {{33, 7, bad}}},
};

// Index arguments pick the cell. In board022 the row is 9 plus the index, so "EFreq" with I{6}
// lands in row 15, while "EOporRes" with I{4} picks column 5. The failures are counted too:
// board022 has four calls with false before "EIsTest", hence 4.0, whereas px2 has none and gets a
// text. A false added to or taken from such a list changes the expected count.
std::vector<ProcedureTemplate> procedureTemplates()
{
    return {
        {"board022", "protocol.xlt",
         concat({{
                     {"EImp", {true, S("General"), I{1}}, {{10, 2, good}}},
                     {"EFreq", {false, S("0.000"), I{6}}, {{15, 3, bad}}},
                     {"EResis", {true, S("0.000"), I{3}}, {{12, 4, good}}},
                     {"ECurrent", {false, S("0.000"), I{6}, I{2}}, {{11, 10, bad}}},
                     {"EStream", {true, I{3}}, {{18, 4, good}}},
                     {"EOporRes", {S("502"), I{4}, false}, {{21, 5, S("502")}, {22, 5, bad}}},
                     {"ETime", {true}, {{24, 2, good}}},
                     {"EPressSen", {false}, {{25, 2, bad}}},
                 },
                 baseOperations,
                 {{"EIsTest", {}, {{7, 2, 4.0}}}}})},
        {"board024", "protocol.xlt",
         concat({{
                     {"EImp", {true, S("General"), I{9}}, {{18, 2, good}}},
                     {"EFreq", {false, S("0.000"), I{8}}, {{17, 3, bad}}},
                     {"EResis", {true, S("0.000"), I{3}, I{6}}, {{15, 6, good}}},
                     {"ECurrent", {false, S("0.000"), I{6}, I{1}}, {{10, 12, bad}}},
                     {"EOporRes", {S("500"), I{1}, true}, {{21, 2, S("500")}, {22, 2, good}}},
                     {"ETime", {false}, {{24, 2, bad}}},
                     {"EPressSen", {true}, {{25, 2, good}}},
                 },
                 baseOperations,
                 {{"EIsTest", {}, {{7, 2, 3.0}}}}})},
        {"board03x", "protocol.xlt",
         concat({baseOperations,
                 {
                     {"EIsReady", {false, true, false}, {{7, 2, bad}, {8, 2, skipped}}},
                     {"EResFreq", {S("512.5"), S("32768"), S("0.0000")}, {{10, 2, S("512.5")}, {11, 2, S("32768")}}},
                     {"ERS232", {true, true}, {{12, 2, good}}},
                     {"EContrastButtons", {true, false, S("ES D "), true, false},
                      {{13, 2, good}, {14, 2, skipped}, {15, 2, S("ES D ")}}},
                     {"EModeTime", {false, true, true, true}, {{16, 2, bad}, {17, 2, good}}},
                     {"EEEPROM", {true, false, true, true}, {{18, 2, good}, {19, 2, bad}}},
                     {"EImpMode", {true, false}, {{20, 2, skipped}}},
                     {"ECurrent",
                      {S("12.5"), S("не измерялся"), S("3"), S("4"), S("5"), S("6"), true, false, true, true, true,
                       false, S("0.0000")},
                      {{23, 2, S("12.5")}, {24, 2, S("не измерялся")}, {28, 2, S("6")}, {23, 3, S("да")},
                       {24, 3, S("нет")}, {28, 3, S("нет")}}},
                     {"EImp", {60.0, 60.4, 0.4, S("General"), I{3}}, {{33, 2, 60.0}, {33, 3, 60.4}, {33, 4, 0.4}}},
                     {"EResT", {1000.0, 1049.0, 4.9, S("0.000000"), I{2}},
                      {{32, 5, 1000.0}, {32, 6, 1049.0}, {32, 7, 4.9}}},
                     {"ECnlTest", {false, I{1}}, {{31, 8, bad}}},
                     {"ECalT", {-0.12, 1.003, S("0.000000"), I{2}}, {{32, 9, -0.12}, {32, 10, 1.003}}},
                     {"EResCal", {130.0, 130.1, 0.077, S("0.000000"), I{3}, I{3}},
                      {{44, 1, 3.0}, {44, 2, 3.0}, {44, 3, 130.0}, {44, 4, 130.1}, {44, 5, 0.077}}},
                     {"ECnlCal", {true, I{3}}, {{33, 11, good}}},
                 }})},
        {"px2board", "protocol.xlt",
         concat({{
                     {"EFreq", {false}, {{9, 2, bad}}},
                     {"EImp", {true, I{2}}, {{14, 2, good}}},
                     {"EResis", {true, I{6}}, {{18, 3, good}}},
                     {"EDIO", {false, I{4}}, {{16, 4, bad}}},
                     {"EIsCalib", {true, I{1}}, {{13, 5, good}}},
                     {"EOporRes", {S("498"), I{2}, false}, {{21, 3, S("498")}, {22, 3, bad}}},
                     {"ETime", {true}, {{10, 2, good}}},
                 },
                 baseOperations,
                 {{"EIsTest", {}, {{7, 2, 3.0}}}}})},
        {"px2", "Protocol.xlt", concat({baseOperations, {{"EIsTest", {}, {{7, 2, S("проведена")}}}}})},
        {"lum", "ProtocolLUM.xlt",
         concat({baseOperations,
                 lumCommonCalls,
                 {
                     {"ECurResFreq", {S("не измерялся"), S("500"), S("32768.5"), S("0.0000")},
                      {{19, 2, S("не измерялся")}, {20, 2, S("500")}, {21, 2, S("32768.5")}}},
                     {"EIsTest", {}, {{7, 2, 5.0}}},
                 }})},
        {"lum", "protocolLUMPribor.xlt",
         concat({baseOperations,
                 lumCommonCalls,
                 {
                     {"ECur", {S("12.5"), S("0.0000")}, {{19, 2, S("12.5")}}},
                     {"EdQ", {2.5, I{1}}, {{24, 4, 2.5}}},
                     {"ETo", {30.1, 70.2, 130.3, I{1}}, {{28, 3, 30.1}, {28, 4, 70.2}, {28, 5, 130.3}}},
                     {"EdT", {0.1, 0.05, 0.2, I{1}}, {{28, 6, 0.1}, {28, 7, 0.05}, {28, 8, 0.2}}},
                     {"EdP", {0.5, 0.25, 0.9, I{2}}, {{33, 8, 0.5}, {33, 9, 0.25}, {33, 10, 0.9}}},
                     {"EIsTest", {}, {{7, 2, 5.0}}},
                 }})},
    };
}

// The public macros of a template's source modules, with the part its kind shares among its
// templates and the files of macros shared by several kinds that they include.
std::set<std::string> macrosOf(const ProcedureTemplate& t)
{
    // Anchored at the line start, so "End Sub" and "Private Sub" do not match. Case is ignored, as
    // Basic does.
    const std::regex declaration(R"(^(?:Public\s+)?(?:Sub|Function)\s+(\w+))", std::regex::icase);
    // An include has to fill the whole line, and its path is taken relative to the templates
    // directory, not to the including file.
    const std::regex include(R"(^'\$INCLUDE: '(.+)'$)");
    const fs::path root = fs::path(BRENMO_SOURCE_DIR) / "templates";
    const fs::path kind = root / t.kind;
    std::set<std::string> names;
    // A std::function because the lambda calls itself for each include. Includes must therefore
    // not form a cycle.
    std::function<void(const fs::path&)> collect = [&](const fs::path& path) {
        std::ifstream in(path);
        // A file that cannot be opened is reported as a failure; the loop then reads no lines and
        // collecting goes on with the next file.
        EXPECT_TRUE(in) << path;
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, declaration))
                names.insert(m[1]);
            else if (std::regex_search(line, m, include))
                collect(root / m[1].str());
        }
    };
    // Here t.file is a directory of module sources, one .bas file per module, although it carries
    // the name of the built template.
    for (const auto& entry : fs::directory_iterator(kind / t.file)) {
        if (entry.path().extension() != ".bas")
            continue;
        collect(entry.path());
        // A file of the same name one level up holds the part shared by the kind's templates, as
        // for the two of "lum". Names found twice collapse in the set.
        if (fs::exists(kind / entry.path().filename()))
            collect(kind / entry.path().filename());
    }
    return names;
}

bool processExists(pid_t pid)
{
    // Signal 0 sends nothing and only checks the pid. An error other than ESRCH, such as a lack of
    // permission, still means that the process exists.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ProcedureTemplatesTest, EveryMacroOfEveryReportLandsInItsCell)
{
    // Declared before the office, so the directory is removed only after the office that works in
    // it is gone.
    test::TempDir work;
    LibreOfficeOptions options;
    options.workDir = work.path();
    options.startTimeout = brenmo::testing::kOfficeWait;
    auto office = std::make_unique<LibreOfficeCalc>(options);
    // Kept in a variable of its own, because the office object no longer exists when the pid is
    // checked at the end.
    const pid_t pid = office->officePid();
    ASSERT_GT(pid, 0);

    for (const ProcedureTemplate& t : procedureTemplates()) {
        SCOPED_TRACE(t.kind + "/" + t.file);
        std::set<std::string> called;
        Workbook& book = office->addWorkbook(templatePath(t.kind, t.file));
        Sheet sheet = book.sheet(1);
        for (const MacroCall& call : t.calls) {
            SCOPED_TRACE(call.macro);
            // Names are compared as exact strings later, so a call in the table must be spelled
            // with the same letter case as the macro's declaration.
            called.insert(call.macro);
            // A failing macro is recorded and the run goes on, so one pass shows all the broken
            // macros. Its cells are checked before the next call can overwrite them.
            EXPECT_NO_THROW(book.run(call.macro, call.args));
            for (const Landed& cell : call.cells)
                EXPECT_EQ(sheet.cell(cell.row, cell.column), cell.value)
                    << "cell (" << cell.row << ", " << cell.column << ") holds " << describe(sheet.cell(cell.row, cell.column));
        }
        // Every macro the template offers is one a report calls, and all of them were run here.
        EXPECT_EQ(macrosOf(t), called);
        // Needed before the next round: the office holds one workbook at a time, and the Calc
        // backend's own test expects addWorkbook to throw while another is open.
        book.close();
    }
    office->quit();
    // Destroyed before the check below, so that the office has had its chance to end by itself and
    // the kill is only a last resort.
    office.reset();
    // The office the test started is stopped by its pid, whatever happened.
    if (processExists(pid))
        ::kill(pid, SIGKILL);
}

} // namespace
} // namespace brenmo::sheet
