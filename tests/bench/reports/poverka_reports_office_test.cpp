// The older engine's reports made by a real headless office from the project's templates,
// through the report worker: each report starts its own office, which is gone (process and
// profile) when the report is done. The saved files are read back with python3-xlrd.

#include "bench/procedures/poverka_report_worker.h"
#include "platform/spreadsheet/libreoffice_calc.h"
#include "tests/bench/reports/read_xls.h"
#include "tests/bench/reports/report_data.h"
#include "tests/bench/reports/report_outcomes.h"
#include "tests/bench/reports/test_offices.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace brenmo::zeb {
namespace {

using ::testing::HasSubstr;
using test::Cells;
using test::ReadXls;
namespace fs = std::filesystem;

class PoverkaReportsOfficeTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(month_); }

    // One office per report, its profile in the test's folder; its pid noted for the checks.
    TPoverkaReportWorker::SpreadsheetFactory Offices() { return offices_.Factory(); }
    void ExpectOfficesGone() { offices_.ExpectGone(); }

    static void ExpectCells(const Cells& cells, const std::vector<std::pair<std::pair<int, int>, std::string>>& expected)
    {
        for (const auto& [at, value] : expected) {
            const auto found = cells.find(at);
            EXPECT_EQ(found == cells.end() ? std::string("empty") : found->second, value)
                << "cell (" << at.first << ", " << at.second << ")";
        }
    }

    brenmo::test::TempDir work_;
    fs::path month_ = work_.path() / "2024-03";
    fs::path officeDir_ = work_.path() / "office";
    test::TestOffices offices_{officeDir_};
};

TEST_F(PoverkaReportsOfficeTest, BothReportsAreFilledThroughTheTemplateMacrosAndSavedAsExcelFiles)
{
    TPoverkaReportData pressure = test::MakeReportData(TPoverkaReportKind::Pressure, test::k024, "0012345", month_);
    pressure.channels[2].verdict = TVerdict::Unfit;
    pressure.channels[5].tested = false;
    pressure.channels[6].tested = false;
    // Channel 3's run ended early: two readings of its second point, nothing of its third.
    pressure.channels[3].verdict = TVerdict::NotTested;
    pressure.channels[3].points[1].pReadings = 2;
    pressure.channels[3].points[2].pReadings = 0;
    const TPoverkaReportData heat = test::MakeReportData(TPoverkaReportKind::Warm, test::k020, "0012345", month_);
    {
        TPoverkaReportWorker worker(Offices());
        test::ReportOutcomes outcomes(worker, brenmo::testing::kOfficeWait);
        worker.RequestReport(pressure);
        worker.RequestReport(heat);
        ASSERT_TRUE(outcomes.WaitEnded(2));
        EXPECT_THAT(outcomes.Events(),
                    ::testing::UnorderedElementsAre("started", "started", "written " + (month_ / "0012345_Press.xls").string(),
                                                    "written " + (month_ / "0012345.xls").string()));
    }
    ExpectOfficesGone();

    // Pressure: calibration rows 12-17, measurement rows from 20 (channel c, point p: 19+3(c-1)+p).
    ExpectCells(ReadXls(month_ / "0012345_Press.xls"),
                {
                    {{2, 2}, "text НОРК-024"},
                    {{3, 2}, "text 0012345"}, // leading zeros kept
                    {{4, 2}, "text Иванов"},
                    {{5, 2}, "date 45366"},
                    {{6, 2}, "text первичная"},
                    {{7, 2}, "text Стенд 2"},
                    {{8, 2}, "text 0 - 1.000"},
                    {{8, 3}, "text 4.000 - 24.000"},
                    {{9, 2}, "text не годен"}, // channel 2
                    {{11, 4}, "text Квадратичная поправка"},
                    {{12, 2}, "number 0.001"},
                    {{12, 3}, "number 1.01"},
                    {{12, 4}, "number 0.0001"},
                    {{12, 6}, "text годен"},
                    {{13, 6}, "text не годен"},
                    {{16, 6}, "text не проверялся"},
                    {{16, 2}, "empty"},
                    {{17, 6}, "text не проверялся"},
                    {{20, 3}, "number 9"},     // 4-24 mA at 25 %
                    {{20, 4}, "number 0.25"},  // 1 MPa at 25 %
                    {{20, 5}, "number 1.125"},
                    {{20, 8}, "number 1.25"},
                    {{20, 9}, "number 0.11"},
                    {{14, 6}, "text не проверялся"}, // channel 3, not all points measured
                    {{26, 5}, "number 1.125"}, // channel 3, point 1: measured
                    {{27, 5}, "empty"},        // channel 3, point 2: two readings of three
                    {{27, 8}, "empty"},
                    {{28, 3}, "empty"},        // channel 3, point 3: not measured
                    {{28, 5}, "empty"},
                    {{28, 9}, "empty"},
                    {{31, 3}, "number 22"},    // channel 4, point 3
                    {{32, 3}, "empty"},        // channel 5, point 1
                });

    // Heat: rows from 11 (channel c, point p: 10+3(c-1)+p); the impulse count is sent as an
    // integer to an "As Double" parameter.
    ExpectCells(ReadXls(month_ / "0012345.xls"), {
                                                    {{1, 11}, "text 4"},
                                                    {{2, 2}, "text НОРК-020"},
                                                    {{8, 2}, "text НОР-20"},
                                                    {{11, 3}, "number 11"},
                                                    {{11, 4}, "number 11.5"},
                                                    {{11, 8}, "number 1000"},
                                                    {{28, 11}, "number 1.13"},
                                                    {{36, 2}, "text не годен"}, // 0.5 °C off at 63 °C
                                                });
    EXPECT_EQ(std::distance(fs::directory_iterator(month_), fs::directory_iterator()), 2);
}

TEST_F(PoverkaReportsOfficeTest, AMacroThatRaisesBecomesAReportErrorNamingIt)
{
    // A pressure template whose calibration macro raises, in a templates root of the test's own.
    const fs::path templates = work_.path() / "templates";
    fs::create_directories(templates / "poverka");
    {
        sheet::LibreOfficeOptions options;
        options.workDir = officeDir_;
        options.startTimeout = brenmo::testing::kOfficeWait;
        sheet::LibreOfficeCalc maker(options);
        offices_.Note(maker.officePid());
        sheet::TemplateContent content;
        content.cells.push_back({1, 1, "Протокол"});
        content.modules.emplace_back("Report", "Option VBASupport 1\n"
                                               "Sub ECal(a As Double, m As Double, f As String, channel As Integer)\n"
                                               "    Err.Raise 1000 + channel, \"ECal\", \"датчик не отвечает\"\n"
                                               "End Sub\n");
        maker.makeTemplate(content, templates / "poverka" / "NOR20P.xlt");
        maker.quit();
    }
    ASSERT_EQ(::setenv("BRENMO_TEMPLATES_DIR", templates.c_str(), 1), 0);
    {
        TPoverkaReportWorker worker(Offices());
        test::ReportOutcomes outcomes(worker, brenmo::testing::kOfficeWait);
        worker.RequestReport(test::MakeReportData(TPoverkaReportKind::Pressure, test::k020, "8", month_));
        ASSERT_TRUE(outcomes.WaitEnded(1));
        const std::vector<std::string> events = outcomes.Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_THAT(events[1], ::testing::StartsWith("failed "));
        EXPECT_THAT(events[1], HasSubstr("\"ECal\""));
        EXPECT_THAT(events[1], HasSubstr("датчик не отвечает"));
    }
    ::unsetenv("BRENMO_TEMPLATES_DIR");
    ExpectOfficesGone();
    // What was filled before the failure is kept, under a name no one takes for a report.
    EXPECT_TRUE(fs::exists(month_ / "8_Press_incomplete.xls"));
    EXPECT_FALSE(fs::exists(month_ / "8_Press.xls"));
}

} // namespace
} // namespace brenmo::zeb
