// The main thread's side of the report worker: the wait window while a report is built, with the
// event loop serving all along; the written report handed on; the "Ошибка" box with the error
// sound for a failed one.

#include "bench/procedures/poverka_report_worker.h"
#include "bench/shell/report_presenter.h"
#include "bench/shell/wait_form.h"
#include "tests/bench/reports/report_data.h"
#include "tests/bench/reports/report_outcomes.h"
#include "tests/bench/support/test_app.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brenmo::zeb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Serves the event loop until DONE holds; false when it does not within the test's bound.
template <class Done>
bool PumpUntil(Done done)
{
    QDeadlineTimer deadline(brenmo::testing::kEventWait);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

class ReportPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(month_);
        worker_ = std::make_unique<TPoverkaReportWorker>(gate_.Factory());
        connect(*worker_, presenter_);
        QObject::connect(&presenter_, &TReportPresenter::Report,
                         [this](const QString& path) { reports_.push_back(path.toStdString()); });
    }

    void TearDown() override { worker_.reset(); }

    static void connect(TPoverkaReportWorker& worker, TReportPresenter& presenter)
    {
        QObject::connect(&worker, &TPoverkaReportWorker::ReportStarted, &presenter, &TReportPresenter::ReportStarted);
        QObject::connect(&worker, &TPoverkaReportWorker::ReportWritten, &presenter, &TReportPresenter::ReportWritten);
        QObject::connect(&worker, &TPoverkaReportWorker::ReportFailed, &presenter, &TReportPresenter::ReportFailed);
    }

    testing_support::WaitGuard guard_;
    brenmo::test::TempDir work_;
    fs::path month_ = work_.path() / "2024-03";
    std::shared_ptr<sheet::SpreadsheetRecording> recording_ = sheet::SpreadsheetRecording::create();
    test::GatedSpreadsheets gate_{recording_};
    TReportPresenter presenter_;
    std::unique_ptr<TPoverkaReportWorker> worker_;
    std::vector<std::string> reports_;
};

TEST_F(ReportPresenterTest, TheWaitWindowShowsWhileAReportIsBuiltAndTheMainThreadKeepsServing)
{
    EXPECT_EQ(presenter_.WaitWindow()->windowTitle(), "Формирование отчета");
    EXPECT_FALSE(presenter_.WaitWindow()->isVisible());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);

    gate_.Close();
    worker_->RequestReport(test::MakeReportData(TPoverkaReportKind::Pressure, test::k024, "42", month_));
    ASSERT_TRUE(PumpUntil([&] { return presenter_.WaitWindow()->isVisible(); }));
    // The report is held at its start: the timer goes on firing meanwhile.
    const int ticksAtStart = ticks;
    ASSERT_TRUE(PumpUntil([&] { return ticks >= ticksAtStart + 5; }));
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(presenter_.WaitWindow()->isVisible());

    gate_.Open();
    ASSERT_TRUE(PumpUntil([&] { return !reports_.empty(); }));
    EXPECT_THAT(reports_, ElementsAre((month_ / "42_Press.xls").string()));
    EXPECT_FALSE(presenter_.WaitWindow()->isVisible());
    EXPECT_TRUE(guard_.dialogs.boxes().empty());
    EXPECT_TRUE(fs::exists(month_ / "42_Press.xls"));
}

// An error or end-of-run box of the program opened while a report is built (or before its start
// reaches the main thread) must stay readable: the wait window, always on top, steps aside.
TEST_F(ReportPresenterTest, TheWaitWindowStepsAsideWhileAModalBoxIsOpen)
{
    QDialog box;
    box.setWindowModality(Qt::ApplicationModal);
    gate_.Close();
    box.show();
    worker_->RequestReport(test::MakeReportData(TPoverkaReportKind::Pressure, test::k024, "44", month_));
    // The start is announced before the spreadsheet is asked for: it is queued to this thread now.
    ASSERT_TRUE(gate_.WaitStarted(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(presenter_.WaitWindow()->isVisible());

    box.hide();
    ASSERT_TRUE(PumpUntil([&] { return presenter_.WaitWindow()->isVisible(); }));
    box.show();
    ASSERT_TRUE(PumpUntil([&] { return !presenter_.WaitWindow()->isVisible(); }));
    box.hide();
    ASSERT_TRUE(PumpUntil([&] { return presenter_.WaitWindow()->isVisible(); }));

    gate_.Open();
    ASSERT_TRUE(PumpUntil([&] { return !reports_.empty(); }));
    EXPECT_FALSE(presenter_.WaitWindow()->isVisible());
}

TEST_F(ReportPresenterTest, AFailedReportShowsTheErrorBoxWithTheErrorSoundAndNoPath)
{
    worker_->RequestReport(test::MakeReportData(TPoverkaReportKind::Warm, test::kZT, "43", month_));
    ASSERT_TRUE(PumpUntil([&] { return !guard_.dialogs.boxes().empty(); }));

    const auto& box = guard_.dialogs.boxes().front();
    EXPECT_EQ(box.caption, "Ошибка");
    EXPECT_EQ(box.icon, DialogService::Icon::Error);
    EXPECT_THAT(box.text.toStdString(), HasSubstr("TPoverka.FExportToExcelWarm: FDeviceID - ?"));
    EXPECT_THAT(guard_.dialogs.sounds(), ElementsAre(DialogService::Sound::Error));
    EXPECT_FALSE(presenter_.WaitWindow()->isVisible());
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(fs::exists(month_ / "43_incomplete.xls"));
    EXPECT_FALSE(fs::exists(month_ / "43.xls"));
}

} // namespace
} // namespace brenmo::zeb
