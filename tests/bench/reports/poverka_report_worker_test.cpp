// The report worker: requests queued from the main thread without blocking, one more report per
// kind while one runs, the copy of the results taken at the request, and failures reported with
// the thread going on.

#include "bench/procedures/poverka_report_worker.h"
#include "tests/bench/reports/report_data.h"
#include "tests/bench/reports/report_outcomes.h"
#include "tests/peers/temp_dir.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brenmo::zeb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using sheet::SpreadsheetCall;
using test::MakeReportData;
namespace fs = std::filesystem;

class PoverkaReportWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(month_); }

    TPoverkaReportData Request(TPoverkaReportKind kind, const QString& serial, const test::Device& device = test::k020)
    {
        return MakeReportData(kind, device, serial, month_);
    }
    std::string Written(const char* file) const { return "written " + (month_ / file).string(); }

    brenmo::test::TempDir work_;
    fs::path month_ = work_.path() / "2024-03";
    std::shared_ptr<sheet::SpreadsheetRecording> recording_ = sheet::SpreadsheetRecording::create();
    test::GatedSpreadsheets gate_{recording_};
};

TEST_F(PoverkaReportWorkerTest, RequestsDuringARunningReportGiveExactlyOneMoreOfTheLatest)
{
    TPoverkaReportWorker worker(gate_.Factory());
    test::ReportOutcomes outcomes(worker);

    gate_.Close();
    worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("1")));
    ASSERT_TRUE(gate_.WaitStarted(1));
    worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("2")));
    worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("3")));
    gate_.Open();
    ASSERT_TRUE(outcomes.WaitEnded(2));
    // A later request is the third report: none other was left waiting.
    worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("4")));
    ASSERT_TRUE(outcomes.WaitEnded(3));

    EXPECT_THAT(outcomes.Events(), ElementsAre("started", Written("1_Press.xls"), "started", Written("3_Press.xls"),
                                               "started", Written("4_Press.xls")));
    EXPECT_FALSE(fs::exists(month_ / "2_Press.xls"));
}

// The end of a check waits for the notice: it must come after the outcome of the report being
// built and of every report waiting when it was asked for, and at once when there is none.
TEST_F(PoverkaReportWorkerTest, TheDoneNoticeComesAfterEveryReportRequestedBeforeIt)
{
    TPoverkaReportWorker worker(gate_.Factory());
    test::ReportOutcomes outcomes(worker);

    worker.RequestDoneNotice();
    ASSERT_TRUE(outcomes.WaitDone(1));

    gate_.Close();
    worker.RequestReport(Request(TPoverkaReportKind::Warm, QStringLiteral("5")));
    ASSERT_TRUE(gate_.WaitStarted(1));
    worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("5")));
    worker.RequestDoneNotice();
    gate_.Open();
    ASSERT_TRUE(outcomes.WaitDone(2));

    EXPECT_THAT(outcomes.Events(),
                ElementsAre("done", "started", Written("5.xls"), "started", Written("5_Press.xls"), "done"));
}

// The next verification clears and refills the engine's results while the report of the last one
// waits for its turn: the report shows what was requested.
TEST_F(PoverkaReportWorkerTest, AReportShowsTheResultsOfItsRequestNotLaterOnes)
{
    TPoverkaReportWorker worker(gate_.Factory());
    test::ReportOutcomes outcomes(worker);

    TPoverkaReportData results = Request(TPoverkaReportKind::Warm, QStringLiteral("11"));
    results.channels[1].points[0].To = 61.5;
    gate_.Close();
    worker.RequestReport(results);
    ASSERT_TRUE(gate_.WaitStarted(1));

    // The next verification: cleared, remeasured, and its own report requested.
    results.kind = TPoverkaReportKind::Pressure;
    for (TReportChannel& channel : results.channels)
        channel = TReportChannel{};
    results.channels[1].tested = true;
    results.channels[1].points[0].To = 0;
    results.channels[1].points[0].P = {9.5, 9.5, 9.5};
    results.channels[1].points[0].pReadings = 3;
    worker.RequestReport(results);
    gate_.Open();
    ASSERT_TRUE(outcomes.WaitEnded(2));

    EXPECT_THAT(outcomes.Events(),
                ElementsAre("started", Written("11.xls"), "started", Written("11_Press.xls")));
    const std::vector<std::string> calls = recording_->macroCalls();
    EXPECT_THAT(calls, ::testing::Contains("Run ETemper(double 61.5, double 11.5, int 1, int 1)"));
    // The heat report still had every channel; the pressure report only the remeasured one.
    EXPECT_THAT(calls, ::testing::Contains(HasSubstr("int 6, int 3)")));
    EXPECT_THAT(calls, ::testing::Contains(HasSubstr("double 9.5, double 9.5, double 9.5, double 9.5")));
    EXPECT_THAT(calls, ::testing::Contains("Run ECnlTest(text \"не проверялся\", int 2)"));
}

TEST_F(PoverkaReportWorkerTest, AFailedReportIsToldWithoutAPathAndTheWorkerGoesOn)
{
    struct Case {
        const char* what;
        TPoverkaReportKind kind;
        test::Device device;
        bool officeStarts;
        const char* failingMacro;
        const char* error;
        const char* incomplete; // saved as incomplete, when the workbook was opened
    };
    const Case cases[] = {
        {"ZT heat report", TPoverkaReportKind::Warm, test::kZT, true, nullptr,
         "TPoverka.FExportToExcelWarm: FDeviceID - ?", "9_incomplete.xls"},
        {"a macro that fails", TPoverkaReportKind::Pressure, test::k024, true, "ECal2", "\"ECal2\"",
         "9_Press_incomplete.xls"},
        {"no spreadsheet program", TPoverkaReportKind::Pressure, test::k020, false, nullptr, "no office here",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(month_);
        fs::create_directories(month_);
        recording_->clear();
        recording_->clearFailures();
        if (c.failingMacro)
            recording_->failOn(SpreadsheetCall::Op::Run, c.failingMacro);
        std::atomic<bool> refuse = !c.officeStarts;
        TPoverkaReportWorker worker([&]() -> std::unique_ptr<sheet::Spreadsheet> {
            if (refuse)
                throw sheet::SpreadsheetError("no office here");
            return recording_->open();
        });
        test::ReportOutcomes outcomes(worker);

        worker.RequestReport(Request(c.kind, QStringLiteral("9"), c.device));
        ASSERT_TRUE(outcomes.WaitEnded(1));
        const std::vector<std::string> events = outcomes.Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "started");
        EXPECT_THAT(events[1], ::testing::StartsWith("failed "));
        EXPECT_THAT(events[1], HasSubstr(c.error));
        if (c.incomplete) {
            EXPECT_TRUE(fs::exists(month_ / c.incomplete));
            EXPECT_EQ(std::distance(fs::directory_iterator(month_), fs::directory_iterator()), 1);
            EXPECT_EQ(recording_->described().back(), "Quit");
        } else {
            EXPECT_TRUE(fs::is_empty(month_));
        }

        // The thread waits for the next report, which works.
        recording_->clearFailures();
        refuse = false;
        worker.RequestReport(Request(TPoverkaReportKind::Pressure, QStringLiteral("10"), test::k020));
        ASSERT_TRUE(outcomes.WaitEnded(2));
        EXPECT_EQ(outcomes.Events().back(), Written("10_Press.xls"));
    }
}

} // namespace
} // namespace brenmo::zeb
