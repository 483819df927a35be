// Time from a report request to the saved report: the pressure report of the older engine
// (every macro call it makes for six channels) into NOR20P.xlt, saved as .xls. Once with the
// office started and quit for the report, as the report worker does it, and once into an office
// already running, which shows what the office start costs.

#include <benchmark/benchmark.h>

#include "platform/spreadsheet/libreoffice_calc.h"

#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace brenmo::sheet;

namespace {

fs::path reportFolder()
{
    static const fs::path dir = [] {
        std::string pattern = (fs::temp_directory_path() / "brenmo-report-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return fs::path(pattern);
    }();
    return dir;
}

void pressureReport(Spreadsheet& office)
{
    using I = std::int64_t;
    using S = std::string;
    Workbook& book = office.addWorkbook(templatePath("poverka", "NOR20P.xlt"));
    book.run("EShowQuad");
    for (I channel = 1; channel <= 6; ++channel) {
        book.run("ECal", {0.01, 1.002, S("0.000"), channel});
        book.run("ECal2", {0.0003, S("0.000"), channel});
        for (I point = 1; point <= 3; ++point)
            book.run("EIoPoPiDP", {4.0 + 8.0 * (point - 1), 0.8 * (point - 1), 0.801, 0.799, 0.8, 0.8, 0.016,
                                   S("0.000"), channel, point});
        book.run("ECnlTest", {S("годен"), channel});
    }
    book.run("EPMinMax", {S("1.600"), S("4.000"), S("20.000")});
    book.run("EIsReady", {true});
    for (const char* m : {"EWorkPlace", "EZavodNumber", "EDevice", "EName", "EDevice", "EPoverkaType"})
        book.run(m, {S("текст")});
    book.run("EDate", {Date::today()});
    book.saveAs(reportFolder() / "1234_Press.xls");
    book.close();
}

void reportWithOfficeStart(benchmark::State& state)
{
    for (auto _ : state) {
        LibreOfficeCalc office;
        pressureReport(office);
        office.quit();
    }
}

void reportInRunningOffice(benchmark::State& state)
{
    LibreOfficeCalc office;
    for (auto _ : state)
        pressureReport(office);
    office.quit();
}

} // namespace

BENCHMARK(reportWithOfficeStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(reportInRunningOffice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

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
