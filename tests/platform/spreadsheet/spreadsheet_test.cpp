// The parts of the spreadsheet layer that need no office: values, dates, formats, template
// lookup, the generated macro wrappers and the replace-on-success save.

#include "platform/spreadsheet.h"
#include "platform/spreadsheet/macro_wrapper.h"
#include "platform/spreadsheet/save_replacing.h"
#include "tests/peers/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace brenmo::sheet {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SpreadsheetValues, DatesCountDaysFromTheSpreadsheetEpoch)
{
    EXPECT_EQ(Date::fromCivil(1899, 12, 30).serial, 0);
    EXPECT_EQ(Date::fromCivil(1900, 3, 1).serial, 61);
    EXPECT_EQ(Date::fromCivil(2024, 3, 15).serial, 45366);
    EXPECT_GT(Date::today().serial, 45366);
}

TEST(SpreadsheetValues, DescriptionsNameTheType)
{
    EXPECT_EQ(describe(Value{}), "empty");
    EXPECT_EQ(describe(Value{std::int64_t{3}}), "int 3");
    EXPECT_EQ(describe(Value{1.5}), "double 1.5");
    EXPECT_EQ(describe(Value{std::string("годен")}), "text \"годен\"");
    EXPECT_EQ(describe(Value{true}), "bool true");
    EXPECT_EQ(describe(Value{Date{45366}}), "date 45366");
}

TEST(SpreadsheetFormats, TheExtensionChoosesTheFilter)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/r/1234.xls", "MS Excel 97"},
        {"/r/1234_Press.XLS", "MS Excel 97"},
        {"/r/protocol.xlt", "MS Excel 97 Vorlage/Template"},
        {"/r/a.xlsx", "Calc MS Excel 2007 XML"},
        {"/r/a.ods", "calc8"},
        {"/r/a.ots", "calc8_template"},
    };
    for (const auto& [path, filter] : cases)
        EXPECT_EQ(saveFilterFor(path), filter) << path;
    EXPECT_THROW(saveFilterFor("/r/a.txt"), SpreadsheetError);
    EXPECT_THROW(saveFilterFor("/r/noextension"), SpreadsheetError);
}

TEST(SpreadsheetTemplates, LookedUpByKindAndFileNameUnderTheTemplatesRoot)
{
    ::setenv("BRENMO_TEMPLATES_DIR", "/opt/t", 1);
    EXPECT_EQ(templatePath("poverka", "NOR20P.xlt"), fs::path("/opt/t/poverka/NOR20P.xlt"));
    // Names that differ only in case stay apart.
    EXPECT_NE(templatePath("a", "protocol.xlt"), templatePath("a", "Protocol.xlt"));
}

TEST(MacroWrapper, ConvertsEachArgumentByItsType)
{
    const MacroWrapper w = makeMacroWrapper(
        "EIoPoPiDP", {Value{std::int64_t{2}}, Value{1.5}, Value{std::string("0.000")}, Value{true}, Value{Date{1}}, Value{}});
    EXPECT_EQ(w.function, "Call_EIoPoPiDP_nntbde");
    EXPECT_THAT(w.source, HasSubstr("result = EIoPoPiDP(CDbl(a1), CDbl(a2), CStr(a3), CBool(a4), CDate(a5), a6)"));
    EXPECT_THAT(w.source, HasSubstr("On Error GoTo Failed"));
    EXPECT_THAT(w.source, HasSubstr("Array(\"ERR\", Err, Error$, Erl)"));
    EXPECT_EQ(makeMacroWrapper("EShowQuad", {}).function, "Call_EShowQuad_0");
}

TEST(MacroWrapper, RefusesNamesThatAreNoPlainIdentifier)
{
    for (const char* name : {"", "1abc", "E x", "E()\nShell(\"rm\")", "E.F", "Е"})
        EXPECT_THROW(makeMacroWrapper(name, {}), SpreadsheetError) << name;
}

TEST(SaveReplacing, ReplacesOnlyAfterASuccessfulWriteAndLeavesNoTemporaryFile)
{
    test::TempDir dir;
    const fs::path report = dir.path() / "1234.xls";
    saveReplacing(report, [&](const fs::path& t) {
        EXPECT_EQ(t.parent_path(), report.parent_path());
        EXPECT_EQ(t.extension(), ".xls");
        std::ofstream(t) << "first";
    });
    EXPECT_EQ(readAll(report), "first");

    EXPECT_THROW(saveReplacing(report,
                               [](const fs::path& t) {
                                   std::ofstream(t) << "half";
                                   throw SpreadsheetError("disk full");
                               }),
                 SpreadsheetError);
    EXPECT_EQ(readAll(report), "first");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    EXPECT_THROW(saveReplacing(dir.path() / "missing" / "1.xls", [](const fs::path&) {}), SpreadsheetError);
}

} // namespace
} // namespace brenmo::sheet
