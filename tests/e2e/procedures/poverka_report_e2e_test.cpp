// The pressure report end to end: a pressure verification of the simulated 020m (see
// poverka_bench.h) through the engine, with the real report worker and a real headless office
// as its report sink. The report must appear in the month folder of the test's data folder with
// the values and verdicts the engine sent, while the main thread's event loop keeps serving.

#include "bench/procedures/poverka.h"
#include "bench/procedures/poverka_report_worker.h"
#include "tests/bench/reports/read_xls.h"
#include "tests/bench/reports/test_offices.h"
#include "tests/e2e/procedures/poverka_bench.h"

#include <QDate>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

namespace fs = std::filesystem;

constexpr int kReportWaitMs = brenmo::testing::kOfficeWaitMs;

// Hands each request on to the worker and keeps a copy of what the engine sent.
class SentReports : public IPoverkaReportSink {
public:
    explicit SentReports(IPoverkaReportSink& next) : next_(next) {}
    void RequestReport(TPoverkaReportData data) override
    {
        sent.push_back(data);
        next_.RequestReport(std::move(data));
    }
    std::vector<TPoverkaReportData> sent;

private:
    IPoverkaReportSink& next_;
};

double NumberIn(const zeb::test::Cells& cells, int row, int column)
{
    const auto found = cells.find({row, column});
    if (found == cells.end() || found->second.rfind("number ", 0) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::stod(found->second.substr(7));
}

std::string CellIn(const zeb::test::Cells& cells, int row, int column)
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string("empty") : found->second;
}

// The project's templates as the build generates them (one environment entry is all a test's
// properties carry through test discovery, so the test names the folder itself).
class BuiltTemplates {
public:
    BuiltTemplates() { ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1); }
    ~BuiltTemplates() { ::unsetenv("BRENMO_TEMPLATES_DIR"); }
};

class PoverkaReportE2E : private BuiltTemplates, public brenmo::test::PoverkaE2E<TPoverka> {
protected:
    PoverkaReportE2E() { engine->SetReportSink(&sentReports); }
    // The engine outlives the worker: it must not be left with a sink that is gone.
    ~PoverkaReportE2E() override { engine->SetReportSink(&sink); }

    QTemporaryDir officeDir;
    zeb::test::TestOffices offices{fs::path(officeDir.path().toStdString()) / "office"};
    TPoverkaReportWorker worker{offices.Factory()};
    SentReports sentReports{worker};
};

TEST_F(PoverkaReportE2E, APressureVerificationLeavesItsReportInTheMonthFolderWhileTheMainLoopServes)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);

    // The main thread's side: a timer that must keep firing, and the worker's news, queued to
    // this thread.
    int ticks = 0;
    int ticksAtStart = -1;
    int ticksAtEnd = -1;
    QString written;
    QString failed;
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    QObject::connect(&worker, &TPoverkaReportWorker::ReportStarted, &loop, [&] { ticksAtStart = ticks; });
    QObject::connect(&worker, &TPoverkaReportWorker::ReportWritten, &loop, [&](const QString& path) {
        written = path;
        ticksAtEnd = ticks;
        loop.quit();
    });
    QObject::connect(&worker, &TPoverkaReportWorker::ReportFailed, &loop, [&](const QString& text) {
        failed = text;
        loop.quit();
    });
    ticker.start(20);

    ASSERT_EQ(run([&] { engine->MeasurePressure(); }), "");
    ASSERT_EQ(sentReports.sent.size(), 1u);
    const TPoverkaReportData& sent = sentReports.sent[0];
    ASSERT_EQ(sent.kind, TPoverkaReportKind::Pressure);

    QTimer::singleShot(kReportWaitMs, &loop, &QEventLoop::quit);
    if (written.isEmpty() && failed.isEmpty())
        loop.exec();
    ASSERT_EQ(failed.toStdString(), "");
    ASSERT_FALSE(written.isEmpty()) << "no report within the wait";
    EXPECT_GE(ticksAtStart, 0);
    EXPECT_GT(ticksAtEnd, ticksAtStart) << "the timer stood still while the report was built";

    const fs::path month = fs::path(folders.dir.path().toStdString()) /
                           QDate::currentDate().toString(QStringLiteral("yyyy.MM")).toStdString();
    EXPECT_EQ(written.toStdString(), (month / "20417_Press.xls").string());
    EXPECT_EQ(sent.reportDir.toStdString(), month.string());

    const zeb::test::Cells cells = zeb::test::ReadXls(written.toStdString());
    EXPECT_EQ(CellIn(cells, 3, 2), "text 20417");
    EXPECT_EQ(CellIn(cells, 9, 2), "text годен"); // the tested channels are fit
    // Calibration rows from 12, measurement rows from 20 (channel c, point p: 19 + 3(c-1) + p):
    // current, pressure, the three readings, their mean, the error.
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(c);
        const TReportChannel& channel = sent.channels[std::size_t(c)];
        ASSERT_TRUE(channel.tested);
        EXPECT_EQ(channel.verdict, TVerdict::Fit);
        EXPECT_EQ(CellIn(cells, 11 + c, 6), "text годен");
        EXPECT_DOUBLE_EQ(NumberIn(cells, 11 + c, 2), channel.pressure.add);
        EXPECT_DOUBLE_EQ(NumberIn(cells, 11 + c, 3), channel.pressure.mul);
        for (int p = 1; p <= 3; ++p) {
            SCOPED_TRACE(p);
            const TReportPoint& point = channel.points[std::size_t(p - 1)];
            const int row = 19 + 3 * (c - 1) + p;
            for (int reading = 0; reading < 3; ++reading)
                EXPECT_DOUBLE_EQ(NumberIn(cells, row, 5 + reading), point.P[std::size_t(reading)]);
            EXPECT_DOUBLE_EQ(NumberIn(cells, row, 9), point.PP);
        }
    }
    for (int c = 3; c <= 6; ++c)
        EXPECT_EQ(CellIn(cells, 11 + c, 6), "text не проверялся") << c;
}

// A fault on channel 1 stops the pressure verification at its first point: the report of the
// values so far judges channel 1 by the point it failed, leaves every point never measured
// empty, and does not call channel 2, fit at its one measured point, unfit.
TEST_F(PoverkaReportE2E, APressureRunStoppedByChannelOneLeavesAReportOfWhatWasMeasured)
{
    engine->SetFirstChannel(1);
    engine->SetLastChannel(2);
    ASSERT_EQ(sim("error nor:3.p1 mul=1.01").rfind("ok", 0), 0u);
    QString written;
    QString failed;
    QEventLoop loop;
    QObject::connect(&worker, &TPoverkaReportWorker::ReportWritten, &loop, [&](const QString& path) {
        written = path;
        loop.quit();
    });
    QObject::connect(&worker, &TPoverkaReportWorker::ReportFailed, &loop, [&](const QString& text) {
        failed = text;
        loop.quit();
    });
    const std::string error = run([&] { engine->MeasurePressure(); });
    ASSERT_EQ(error.rfind("Не допустимая погрешность давления", 0), 0u) << error;
    QTimer::singleShot(kReportWaitMs, &loop, &QEventLoop::quit);
    if (written.isEmpty() && failed.isEmpty())
        loop.exec();
    ASSERT_EQ(failed.toStdString(), "");
    ASSERT_FALSE(written.isEmpty()) << "no report within the wait";

    const zeb::test::Cells cells = zeb::test::ReadXls(written.toStdString());
    EXPECT_EQ(CellIn(cells, 12, 6), "text не годен");
    EXPECT_EQ(CellIn(cells, 13, 6), "text не проверялся");
    EXPECT_EQ(CellIn(cells, 9, 2), "text не годен");
    // Measurement rows 19 + 3(c-1) + p; the run measured only point 3 (0.9 of the range).
    for (int c = 1; c <= 2; ++c) {
        for (int p = 1; p <= 2; ++p) {
            const int row = 19 + 3 * (c - 1) + p;
            for (int column = 3; column <= 9; ++column)
                EXPECT_EQ(CellIn(cells, row, column), "empty") << "channel " << c << " point " << p << " column " << column;
        }
        const int measured = 19 + 3 * (c - 1) + 3;
        for (int column = 5; column <= 9; ++column)
            EXPECT_TRUE(std::isfinite(NumberIn(cells, measured, column))) << "channel " << c << " column " << column;
    }
    EXPECT_GT(NumberIn(cells, 22, 9), 0.5);
    EXPECT_LT(std::fabs(NumberIn(cells, 25, 9)), 0.5);
}

} // namespace
