// The older engine's heat and pressure reports against the recording spreadsheet: the macro
// calls in their order with their arguments and types, the file names, the incomplete save after
// a failed step, and channels outside the verified range.

#include "bench/procedures/poverka_reports.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/reports/report_data.h"
#include "tests/peers/temp_dir.h"

#include <fmt/format.h>
#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brenmo::zeb {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using sheet::SpreadsheetCall;
using test::MakeReportData;
namespace fs = std::filesystem;

// The type word is part of the compared text, so a value handed over as an int where a double is
// expected fails the comparison even when the numbers are equal: D(0.25) is "double 0.25", I(2) is
// "int 2".
std::string D(double v) { return fmt::format("double {}", v); }
std::string I(int v) { return fmt::format("int {}", v); }
std::string T(const std::string& v) { return fmt::format("text \"{}\"", v); }
// A literal matches this overload exactly, so the call need not choose between the conversions to
// std::string and to QString.
std::string T(const char* v) { return T(std::string(v)); }
// toStdString gives UTF-8, the form the Cyrillic literals are compared in. An empty or null
// QString becomes text "".
std::string T(const QString& v) { return T(v.toStdString()); }

// Builds the line the recording is expected to give for a macro run. Call("ECal2", {D(0.5), I(3)})
// is "Run ECal2(double 0.5, int 3)", and a macro without arguments still gets its brackets: "Run
// EDelete()". Tests that search by prefix or suffix rely on this exact spacing.
std::string Call(const std::string& macro, const std::vector<std::string>& args = {})
{
    std::string text = "Run " + macro + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        text += (i ? ", " : "") + args[i];
    return text + ")";
}

// Channels are indexed by their own number, so slot 0 is passed over, while points are numbered
// from 1 but stored from 0: At(d, 3, 1) is channels[3].points[0]. The point must be at least 1,
// since the index is unsigned after the cast.
const TReportPoint& At(const TPoverkaReportData& d, int channel, int point)
{
    return d.channels[static_cast<std::size_t>(channel)].points[static_cast<std::size_t>(point - 1)];
}

// The closing calls common to both reports. EDevice is expected twice, before and after EName, and
// the ordered comparison fails if either is dropped. The date is a fixed value rather than one
// taken from d, so it holds only while the report data keeps its date.
std::vector<std::string> Identity(const TPoverkaReportData& d)
{
    return {Call("EZavodNumber", {T(d.zavodNumber)}), Call("EDevice", {T(d.deviceName)}),
            Call("EName", {T(d.poveritel)}),           Call("EDevice", {T(d.deviceName)}),
            Call("EDate", {"date 45366"}),             Call("EPoverkaType", {T(d.poverkaType)})};
}

// The heat report's calls after the workbook is opened, up to the device's macro.
std::vector<std::string> WarmCalls(const TPoverkaReportData& d)
{
    // Values are grouped by macro within a channel, not by point: three ETemper, three EVolume,
    // then three EWarm. That is 9 calls a channel and 54 for six. The flags for untested channels
    // and unmeasured points are not looked at, so the list fits fully measured data, or a leading
    // part of it.
    std::vector<std::string> calls;
    for (int c = 1; c <= 6; ++c) {
        for (int p = 1; p <= 3; ++p)
            calls.push_back(Call("ETemper", {D(At(d, c, p).To), D(At(d, c, p).T), I(c), I(p)}));
        // The count goes over as an int between doubles, and the expected text pins that type.
        for (int p = 1; p <= 3; ++p)
            calls.push_back(Call("EVolume", {D(At(d, c, p).Vo), D(At(d, c, p).V), I(1000), I(c), I(p)}));
        for (int p = 1; p <= 3; ++p)
            calls.push_back(Call("EWarm", {D(At(d, c, p).Wo), D(At(d, c, p).W), I(c), I(p)}));
    }
    // The place number is written straight into a cell at row 1, column 11, not through a macro,
    // so its text has no "Run" prefix. It comes after the last channel's values and before
    // EWorkPlace.
    calls.push_back("SetCell 1 (1, 11) " + T(d.placeNumber));
    calls.push_back(Call("EWorkPlace", {T(d.workPlace)}));
    for (const std::string& call : Identity(d))
        calls.push_back(call);
    // The device's own macro is left to the caller, because a device that fails the heat report
    // gets this same list with no such macro after it.
    return calls;
}

// The pressure report's calls after the workbook is opened; range 1 MPa, 4-24 mA.
std::vector<std::string> PressureCalls(const TPoverkaReportData& d)
{
    // Version 11 adds two things: one EShowQuad before any channel, and an ECal2 directly after
    // each ECal.
    const bool quadratic = d.versionID == 11;
    // The set points lie at 25, 50 and 90 % of the range. For the current that is 4 + 20 * 0.25 =
    // 9, 4 + 20 * 0.5 = 14 and 4 + 20 * 0.9 = 22; for the pressure, the same shares of 1 MPa.
    const double io[] = {9, 14, 22};
    const double po[] = {0.25, 0.5, 0.9};
    std::vector<std::string> calls;
    if (quadratic)
        calls.push_back(Call("EShowQuad"));
    for (int c = 1; c <= 6; ++c) {
        const TReportChannel& ch = d.channels[static_cast<std::size_t>(c)];
        calls.push_back(Call("ECal", {D(ch.pressure.add), D(ch.pressure.mul), T("0.000"), I(c)}));
        if (quadratic)
            calls.push_back(Call("ECal2", {D(ch.pressure.quad), T("0.000"), I(c)}));
        for (int p = 1; p <= 3; ++p) {
            const TReportPoint& pt = At(d, c, p);
            // The sixth argument is written out here instead of being read from the point: 1.25,
            // 2.25 and 3.25 for points 1 to 3. It therefore depends on the readings MakeReportData
            // fills in, and has to change along with them.
            calls.push_back(Call("EIoPoPiDP", {D(io[p - 1]), D(po[p - 1]), D(pt.P[0]), D(pt.P[1]), D(pt.P[2]),
                                              D(p + 0.25), D(pt.PP), T("0.000"), I(c), I(p)}));
        }
        // Every channel is expected fit, and EIsReady below is true for the same reason. Tests
        // that change a verdict look for single calls instead of using this list.
        calls.push_back(Call("ECnlTest", {T("годен"), I(c)}));
    }
    // The limits are passed as text already formatted to three decimals, not as doubles.
    calls.push_back(Call("EPMinMax", {T("1.000"), T("4.000"), T("24.000")}));
    calls.push_back(Call("EIsReady", {"bool true"}));
    calls.push_back(Call("EWorkPlace", {T(d.workPlace)}));
    for (const std::string& call : Identity(d))
        calls.push_back(call);
    if (d.versionID == 0)
        calls.push_back(Call("EDelete"));
    return calls;
}

class PoverkaReportsTest : public ::testing::Test {
protected:
    // Each export opens its own spreadsheet on the shared recording. The recording outlives it, so
    // the calls can still be read after the export has returned or thrown.
    fs::path Export(const TPoverkaReportData& d)
    {
        auto spreadsheet = recording_->open();
        return d.kind == TPoverkaReportKind::Warm ? FExportToExcelWarm(*spreadsheet, d)
                                                  : FExportToExcelPressure(*spreadsheet, d);
    }

    // The calls after the template was opened.
    std::vector<std::string> CallsAfterOpening() const
    {
        // The first entry is the opening of the template, which OpenedTemplate checks separately
        // by the end of its path. The empty case returns early because erasing begin() of an empty
        // vector is undefined.
        std::vector<std::string> calls = recording_->described();
        if (calls.empty())
            return calls;
        calls.erase(calls.begin());
        return calls;
    }

    // Gives an empty string when nothing was recorded or the first call was not AddWorkbook, so a
    // check on the template name fails with a message instead of reading front() of an empty list.
    std::string OpenedTemplate() const
    {
        const auto calls = recording_->calls();
        return calls.empty() || calls.front().op != SpreadsheetCall::Op::AddWorkbook ? std::string()
                                                                                      : calls.front().name;
    }

    // month_ is initialised from work_.path(), and members are built in the order they are
    // declared, so work_ has to stay above it.
    brenmo::test::TempDir work_;
    fs::path month_ = work_.path() / "2024-03";
    std::shared_ptr<sheet::SpreadsheetRecording> recording_ = sheet::SpreadsheetRecording::create();

    // The folder must exist even when a report saves nothing: fs::is_empty throws for a path that
    // is not there.
    void SetUp() override { fs::create_directories(month_); }
};

TEST_F(PoverkaReportsTest, BothReportsCallTheTemplateMacrosInOrderWithTheirArguments)
{
    struct Case {
        const char* what;
        test::Device device;
        TPoverkaReportKind kind;
        const char* deviceMacro; // heat report only
    };
    const Case cases[] = {
        {"024 heat", test::k024, TPoverkaReportKind::Warm, "nor20"},
        {"024 pressure (quadratic correction)", test::k024, TPoverkaReportKind::Pressure, nullptr},
        {"020 heat", test::k020, TPoverkaReportKind::Warm, "nor20"},
        {"020 pressure", test::k020, TPoverkaReportKind::Pressure, nullptr},
        {"03x heat", test::k03x, TPoverkaReportKind::Warm, "nor30"},
        {"010м pressure (ends with EDelete)", test::k010m, TPoverkaReportKind::Pressure, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one recording; without this the calls of the previous case would stand
        // in front of this one's.
        recording_->clear();
        const TPoverkaReportData d = MakeReportData(c.kind, c.device, QStringLiteral("123456"), month_);
        const bool warm = c.kind == TPoverkaReportKind::Warm;
        const fs::path report = month_ / (warm ? "123456.xls" : "123456_Press.xls");

        EXPECT_EQ(Export(d), report);

        // The 03x heat case uses the same template as 024 and 020; only the closing macro, nor30
        // instead of nor20, tells it apart.
        EXPECT_THAT(OpenedTemplate(), ::testing::EndsWith(warm ? "/poverka/NOR20.xlt" : "/poverka/NOR20P.xlt"));
        std::vector<std::string> expected = warm ? WarmCalls(d) : PressureCalls(d);
        if (c.deviceMacro)
            expected.push_back(Call(c.deviceMacro));
        expected.push_back("SaveAs " + report.string());
        expected.push_back("Close");
        // The whole list is compared in order and length, so an extra, missing or swapped call
        // fails the case.
        EXPECT_THAT(CallsAfterOpening(), ElementsAreArray(expected));
        EXPECT_TRUE(fs::exists(report));
    }
}

TEST_F(PoverkaReportsTest, ReportFilesAreNamedAfterTheSerialNumberInTheMonthFolder)
{
    struct Case {
        QString serial;
        const char* warm;
        const char* pressure;
    };
    // For an empty serial only the heat name falls back to "0"; the pressure name is the bare
    // suffix.
    const Case cases[] = {
        {QStringLiteral("123456"), "123456.xls", "123456_Press.xls"},
        {QString(), "0.xls", "_Press.xls"},
        {QStringLiteral("12/34"), "12_34.xls", "12_34_Press.xls"}, // never into another folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warm);
        // One set of heat data serves both name functions: the suffix comes from the function
        // called, not from the kind in the data.
        const TPoverkaReportData d = MakeReportData(TPoverkaReportKind::Warm, test::k020, c.serial, month_);
        EXPECT_EQ(WarmReportFile(d), month_ / c.warm);
        EXPECT_EQ(PressureReportFile(d), month_ / c.pressure);
    }
    EXPECT_EQ(IncompleteReportFile(month_ / "0.xls"), month_ / "0_incomplete.xls");
    EXPECT_EQ(IncompleteReportFile(month_ / "_Press.xls"), month_ / "_Press_incomplete.xls");

    // An empty serial: saved as "0.xls" and "_Press.xls", and "EZavodNumber" still gets the
    // serial as it is.
    for (auto kind : {TPoverkaReportKind::Warm, TPoverkaReportKind::Pressure}) {
        recording_->clear();
        const fs::path saved = Export(MakeReportData(kind, test::k024, QString(), month_));
        EXPECT_EQ(saved, month_ / (kind == TPoverkaReportKind::Warm ? "0.xls" : "_Press.xls"));
        EXPECT_TRUE(fs::exists(saved));
        EXPECT_THAT(recording_->macroCalls(), ::testing::Contains(Call("EZavodNumber", {T("")})));
    }
}

// A step that fails after the workbook was opened: what was filled is saved as incomplete (an
// earlier complete report of the same device stays), the workbook is closed and the error goes on.
TEST_F(PoverkaReportsTest, AFailedStepSavesTheWorkbookAsIncompleteAndRaises)
{
    struct Case {
        const char* what;
        test::Device device;
        TPoverkaReportKind kind;
        const char* failingMacro; // cued to fail; none: the device itself fails the report
        const char* error;
        const char* incomplete;
    };
    const Case cases[] = {
        {"ZT heat report", test::kZT, TPoverkaReportKind::Warm, nullptr,
         "TPoverka.FExportToExcelWarm: FDeviceID - ?", "777_incomplete.xls"},
        {"010м heat report", test::k010m, TPoverkaReportKind::Warm, nullptr,
         "TPoverka.FExportToExcelWarm: FDeviceID - ?", "777_incomplete.xls"},
        {"a macro of the pressure report", test::k024, TPoverkaReportKind::Pressure, "EIoPoPiDP",
         "\"EIoPoPiDP\"", "777_Press_incomplete.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases expect the same "777_incomplete.xls", so a file left by one could
        // pass the check for the next. The folder is emptied for each case.
        fs::remove_all(month_);
        fs::create_directories(month_);
        const bool warm = c.kind == TPoverkaReportKind::Warm;
        const fs::path complete = month_ / (warm ? "777.xls" : "777_Press.xls");
        {
            // The inner block closes the stream, so the text is on disk before the export runs.
            std::ofstream earlier(complete);
            earlier << "earlier report";
        }
        recording_->clear();
        // A failure cued for one case must not carry over into the next export.
        recording_->clearFailures();
        if (c.failingMacro)
            recording_->failOn(SpreadsheetCall::Op::Run, c.failingMacro);
        const TPoverkaReportData d = MakeReportData(c.kind, c.device, QStringLiteral("777"), month_);

        // A try block is used because the message is checked as well as the throw. ADD_FAILURE
        // does not throw under its default settings, so the checks on the saved files still run
        // after it.
        try {
            Export(d);
            ADD_FAILURE() << "the report did not fail";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
        const std::vector<std::string> calls = recording_->described();
        // Fatal on purpose: with fewer than two calls, size() - 2 would wrap round to a huge
        // index.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "SaveAs " + (month_ / c.incomplete).string());
        EXPECT_EQ(calls.back(), "Close");
        EXPECT_TRUE(fs::exists(month_ / c.incomplete));
        std::ifstream in(complete);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "earlier report");
    }
    // The device's failure comes after every value was handed over.
    recording_->clear();
    recording_->clearFailures();
    const TPoverkaReportData zt = MakeReportData(TPoverkaReportKind::Warm, test::kZT, QStringLiteral("777"), month_);
    EXPECT_THROW(Export(zt), std::exception);
    // 54 value calls, the cell write, EWorkPlace and the six identity calls make 62, followed
    // directly by the incomplete save and the close.
    std::vector<std::string> expected = WarmCalls(zt);
    expected.push_back("SaveAs " + (month_ / "777_incomplete.xls").string());
    expected.push_back("Close");
    EXPECT_THAT(CallsAfterOpening(), ElementsAreArray(expected));
}

TEST_F(PoverkaReportsTest, AMissingTemplateFailsWithoutSavingAnything)
{
    recording_->failOn(SpreadsheetCall::Op::AddWorkbook);
    EXPECT_THROW(Export(MakeReportData(TPoverkaReportKind::Pressure, test::k020, QStringLiteral("1"), month_)),
                 sheet::SpreadsheetError);
    EXPECT_TRUE(fs::is_empty(month_));
    // The failed attempt to open is itself recorded, so a count of one shows that neither SaveAs
    // nor Close followed it.
    EXPECT_EQ(recording_->calls().size(), 1u);
}

// Channels outside the verified range carry old or cleared results: they are reported as not
// tested, and the device verdict rests on the tested channels alone.
TEST_F(PoverkaReportsTest, ChannelsNotTestedAreReportedEmptyAndLeftOutOfTheVerdict)
{
    struct Case {
        const char* what;
        std::vector<int> tested;
        std::vector<int> unfit;
        bool ready;
    };
    // Ready needs at least one tested channel and no unfit one among those tested. Channel 5 is
    // unfit in the third case but was not tested, so the device stays ready; in the last case
    // nothing is unfit, yet nothing was tested either, so it is not.
    const Case cases[] = {
        {"channels 1-3 tested and fit", {1, 2, 3}, {}, true},
        {"channel 2 of 1-3 unfit", {1, 2, 3}, {2}, false},
        {"an unfit channel outside the range", {1, 2, 3}, {5}, true},
        {"no channel tested", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPoverkaReportData d = MakeReportData(TPoverkaReportKind::Pressure, test::k020, QStringLiteral("5"), month_);
        for (int ch = 1; ch <= 6; ++ch)
            d.channels[static_cast<std::size_t>(ch)].tested = std::count(c.tested.begin(), c.tested.end(), ch) > 0;
        for (int ch : c.unfit)
            d.channels[static_cast<std::size_t>(ch)].verdict = TVerdict::Unfit;
        recording_->clear();
        Export(d);

        const std::vector<std::string> calls = recording_->macroCalls();
        for (int ch = 1; ch <= 6; ++ch) {
            const bool tested = std::count(c.tested.begin(), c.tested.end(), ch) > 0;
            const bool fit = std::count(c.unfit.begin(), c.unfit.end(), ch) == 0;
            // Not tested takes precedence over the verdict: channel 5 of the third case is
            // expected as "не проверялся", not "не годен".
            const std::string verdict = !tested ? "не проверялся" : fit ? "годен" : "не годен";
            EXPECT_THAT(calls, ::testing::Contains(Call("ECnlTest", {T(verdict), I(ch)}))) << "channel " << ch;
            // In both macros the channel number directly follows the "0.000" format text, so
            // searching for the pair finds the channel and cannot mistake a point number for it. A
            // tested channel gives one ECal and three EIoPoPiDP, hence 4. Channel numbers have one
            // digit, so "int 1" matches no longer number.
            const auto valuesOfChannel = std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
                return (call.starts_with("Run ECal(") || call.starts_with("Run EIoPoPiDP("))
                       && call.find(", text \"0.000\", " + I(ch)) != std::string::npos;
            });
            EXPECT_EQ(valuesOfChannel, tested ? 4 : 0) << "channel " << ch;
        }
        EXPECT_THAT(calls, ::testing::Contains(Call("EIsReady", {c.ready ? "bool true" : "bool false"})));
    }

    // The heat report leaves the rows of untested channels empty.
    TPoverkaReportData heat = MakeReportData(TPoverkaReportKind::Warm, test::k020, QStringLiteral("5"), month_);
    for (int ch = 3; ch <= 6; ++ch)
        heat.channels[static_cast<std::size_t>(ch)].tested = false;
    recording_->clear();
    Export(heat);
    std::vector<std::string> values;
    for (const std::string& call : recording_->macroCalls())
        if (call.starts_with("Run ETemper(") || call.starts_with("Run EVolume(") || call.starts_with("Run EWarm("))
            values.push_back(call);
    const std::vector<std::string> all = WarmCalls(heat);
    // Two channels of three macros with three points each make 18, and WarmCalls lists channels in
    // ascending order, so they are its first 18 entries.
    EXPECT_THAT(values, ElementsAreArray(all.begin(), all.begin() + 18)); // channels 1 and 2
}

// A run that ended early: the points it did not measure send nothing, so their cells stay empty
// rather than show zeros; a channel not judged is "не проверялся" and the device is not ready.
TEST_F(PoverkaReportsTest, PointsNotMeasuredSendNothing)
{
    TPoverkaReportData heat = MakeReportData(TPoverkaReportKind::Warm, test::k020, QStringLiteral("6"), month_);
    // Channel 2, point 1. Temperature, volume and heat each have their own flag, and all three are
    // cleared so that each macro is expected to skip this point.
    TReportPoint& cold = heat.channels[2].points[0];
    cold.tMeasured = cold.vMeasured = cold.wMeasured = false;
    recording_->clear();
    Export(heat);
    const std::vector<std::string> warmCalls = recording_->macroCalls();
    // All three macros end with the channel and then the point, so the suffix ", int 2, int 1)"
    // picks out exactly this point.
    for (const char* macro : {"ETemper", "EVolume", "EWarm"}) {
        EXPECT_EQ(std::count_if(warmCalls.begin(), warmCalls.end(),
                                [&](const std::string& call) {
                                    return call.starts_with(std::string("Run ") + macro + "(")
                                           && call.ends_with(", " + I(2) + ", " + I(1) + ")");
                                }),
                  0)
            << macro;
    }

    TPoverkaReportData pressure = MakeReportData(TPoverkaReportKind::Pressure, test::k020, QStringLiteral("6"), month_);
    // No reading and two readings are treated alike: a point short of its three readings sends no
    // row. Point 3 is left complete and accounts for the single row expected below.
    pressure.channels[1].points[0].pReadings = 0;
    pressure.channels[1].points[1].pReadings = 2;
    // The channel still counts as tested but has no verdict, which keeps the device from being
    // ready although the other channels are fit. A channel with tested set to false would instead
    // be left out of the device verdict.
    pressure.channels[1].verdict = TVerdict::NotTested;
    recording_->clear();
    Export(pressure);
    const std::vector<std::string> calls = recording_->macroCalls();
    const auto rowsOfChannel1 = std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.starts_with("Run EIoPoPiDP(") && call.find(", text \"0.000\", " + I(1)) != std::string::npos;
    });
    EXPECT_EQ(rowsOfChannel1, 1);
    EXPECT_THAT(calls, ::testing::Contains(Call("ECnlTest", {T("не проверялся"), I(1)})));
    EXPECT_THAT(calls, ::testing::Contains(Call("EIsReady", {"bool false"})));
}

} // namespace
} // namespace brenmo::zeb
