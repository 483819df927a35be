// Time from RequestReport to the worker's "written" for the older engine's reports: the office
// started for the report, the template filled through its macros for six channels, the workbook
// saved as .xls and the office quit, all on the worker's thread, as the bench does it.

#include <benchmark/benchmark.h>

#include "bench/procedures/poverka_report_worker.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brenmo::zeb;

namespace {

fs::path reportFolder()
{
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "brenmo-poverka-report-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    return dir;
}

TPoverkaReportData request(TPoverkaReportKind kind)
{
    TPoverkaReportData d;
    d.kind = kind;
    d.versionID = 11;
    d.deviceID = 1;
    d.deviceName = QStringLiteral("НОРК-024");
    d.zavodNumber = QStringLiteral("1234");
    d.workPlace = QStringLiteral("1");
    d.poveritel = QStringLiteral("Поверитель");
    d.poverkaType = QStringLiteral("первичная");
    d.placeNumber = QStringLiteral("1");
    d.impulseCount = 1000;
    d.maxPressure = 7;
    d.minCurrent = 1;
    d.maxCurrent = 1;
    d.reportDir = QString::fromStdString(reportFolder().string());
    d.date = QDate::currentDate();
    for (int c = 1; c <= 6; ++c) {
        TReportChannel& ch = d.channels[static_cast<std::size_t>(c)];
        ch.tested = true;
        ch.verdict = TVerdict::Fit;
        ch.pressure = {0.01, 1.002, 0.0003};
        for (TReportPoint& p : ch.points) {
            p.To = 70, p.T = 70.05, p.Vo = 1, p.V = 1.002, p.Wo = 0.5, p.W = 0.501;
            p.P = {0.801, 0.799, 0.8};
            p.PP = 0.016;
            p.tMeasured = p.vMeasured = p.wMeasured = true;
            p.pReadings = 3;
        }
    }
    return d;
}

// The worker's outcome, taken on its thread.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
    std::string error;

    void add(std::string text)
    {
        {
            std::lock_guard lock(mutex);
            ++count;
            error = std::move(text);
        }
        ended.notify_all();
    }
    void waitFor(int n)
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return count >= n; });
    }
};

void reportFromRequest(benchmark::State& state)
{
    const auto kind = static_cast<TPoverkaReportKind>(state.range(0));
    TPoverkaReportWorker worker;
    Outcome outcome;
    QObject::connect(&worker, &TPoverkaReportWorker::ReportWritten, [&](const QString&) { outcome.add({}); });
    QObject::connect(&worker, &TPoverkaReportWorker::ReportFailed,
                     [&](const QString& text) { outcome.add(text.toStdString()); });
    int requested = 0;
    for (auto _ : state) {
        worker.RequestReport(request(kind));
        outcome.waitFor(++requested);
        if (!outcome.error.empty()) {
            state.SkipWithError(outcome.error.c_str());
            break;
        }
    }
}

} // namespace

BENCHMARK(reportFromRequest)
    ->Arg(static_cast<int>(TPoverkaReportKind::Warm))
    ->Arg(static_cast<int>(TPoverkaReportKind::Pressure))
    ->ArgName("kind") // 0 heat, 1 pressure
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

int main(int argc, char** argv)
{
    ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(reportFolder(), ignored);
    return 0;
}
