// The report templates of the board and device check procedures, with a real headless office:
// every macro a procedure's report calls is run once with the argument types the procedure
// sends, and the value must land in its cell. One office serves all templates (office starts are
// slow); a compile error in a template's module would silently disable all of its macros, so each
// name is called.

#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/peers/temp_dir.h"

#include <cerrno>
#include <fstream>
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

struct Landed {
    int row, column;
    Value value;
};

struct MacroCall {
    std::string macro;
    std::vector<Value> args;
    std::vector<Landed> cells;
};

struct ProcedureTemplate {
    std::string kind, file;
    std::vector<MacroCall> calls;
};

const S good = "годен";
const S bad = "не годен";

// The five values every newer procedure's report hands over, in the same cells of every template.
std::vector<MacroCall> withBaseOperations(std::vector<MacroCall> calls)
{
    const std::vector<MacroCall> base = {
        {"EWorkPlace", {S("3")}, {{2, 2, S("3")}}},
        {"EZavodNumber", {S("0123")}, {{3, 2, S("0123")}}},
        {"ESOVersion", {S("НОРК-022 v1.07")}, {{4, 2, S("НОРК-022 v1.07")}}},
        {"EName", {S("Иванов И. И.")}, {{5, 2, S("Иванов И. И.")}}},
        {"EDate", {Date::fromCivil(2024, 3, 15)}, {{6, 2, 45366.0}}},
    };
    calls.insert(calls.end() - 1, base.begin(), base.end()); // before the closing call
    return calls;
}

std::vector<ProcedureTemplate> procedureTemplates()
{
    return {
        {"board022", "protocol.xlt",
         withBaseOperations({
             {"EImp", {true, S("General"), I{1}}, {{10, 2, good}}},
             {"EFreq", {false, S("0.000"), I{6}}, {{15, 3, bad}}},
             {"EResis", {true, S("0.000"), I{3}}, {{12, 4, good}}},
             {"ECurrent", {false, S("0.000"), I{6}, I{2}}, {{11, 10, bad}}},
             {"EStream", {true, I{3}}, {{18, 4, good}}},
             {"EOporRes", {S("502"), I{4}, false}, {{21, 5, S("502")}, {22, 5, bad}}},
             {"ETime", {true}, {{24, 2, good}}},
             {"EPressSen", {false}, {{25, 2, bad}}},
             {"EIsTest", {}, {{7, 2, 4.0}}},
         })},
    };
}

// The public macros of a template's source modules.
std::set<std::string> macrosOf(const ProcedureTemplate& t)
{
    const std::regex declaration(R"(^(?:Public\s+)?(?:Sub|Function)\s+(\w+))", std::regex::icase);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(BRENMO_SOURCE_DIR) / "templates" / t.kind / t.file)) {
        if (entry.path().extension() != ".bas")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, declaration))
                names.insert(m[1]);
    }
    return names;
}

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(ProcedureTemplatesTest, EveryMacroOfEveryReportLandsInItsCell)
{
    test::TempDir work;
    LibreOfficeOptions options;
    options.workDir = work.path();
    auto office = std::make_unique<LibreOfficeCalc>(options);
    const pid_t pid = office->officePid();
    ASSERT_GT(pid, 0);

    for (const ProcedureTemplate& t : procedureTemplates()) {
        SCOPED_TRACE(t.kind + "/" + t.file);
        std::set<std::string> called;
        Workbook& book = office->addWorkbook(templatePath(t.kind, t.file));
        Sheet sheet = book.sheet(1);
        for (const MacroCall& call : t.calls) {
            SCOPED_TRACE(call.macro);
            called.insert(call.macro);
            EXPECT_NO_THROW(book.run(call.macro, call.args));
            for (const Landed& cell : call.cells)
                EXPECT_EQ(sheet.cell(cell.row, cell.column), cell.value)
                    << "cell (" << cell.row << ", " << cell.column << ") holds " << describe(sheet.cell(cell.row, cell.column));
        }
        // Every macro the template offers is one a report calls, and all of them were run here.
        EXPECT_EQ(macrosOf(t), called);
        book.close();
    }
    office->quit();
    office.reset();
    // The office the test started is stopped by its pid, whatever happened.
    if (processExists(pid))
        ::kill(pid, SIGKILL);
}

} // namespace
} // namespace brenmo::sheet
