#include "bench/procedures/poverka_reports.h"

#include "bench/core/last_err.h"
#include "bench/core/measure_ranges.h"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace brenmo::zeb {

namespace fs = std::filesystem;
using sheet::Value;

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 6;
constexpr int kPointCount = 3;


Value Text(const QString& text) { return text.toStdString(); }
Value Text(const char* text) { return std::string(text); }
Value Text(std::string text) { return text; }
Value Number(double value) { return value; }
Value Whole(int value) { return std::int64_t{value}; }

Value ReportDate(const QDate& date)
{
    if (!date.isValid())
        return sheet::Date::today();
    return sheet::Date::fromCivil(date.year(), static_cast<unsigned>(date.month()),
                                  static_cast<unsigned>(date.day()));
}

// A serial number comes from the operator or the device: a slash in it must not lead the
// report into another folder.
std::string FileStem(const QString& serial)
{
    std::string stem = serial.toStdString();
    for (char& c : stem)
        if (c == '/')
            c = '_';
    return stem;
}

fs::path ReportDir(const TPoverkaReportData& data)
{
    return fs::path(data.reportDir.toStdString());
}

// Opens the template, runs FILL on its workbook and saves it as REPORT; after a failure of
// FILL the workbook is saved as incomplete and the failure goes on. The workbook is closed
// in every case.
fs::path BuildReport(sheet::Spreadsheet& spreadsheet, const char* templateName, const fs::path& report,
                     const std::function<void(sheet::Workbook&)>& fill)
{
    sheet::Workbook& book = spreadsheet.addWorkbook(sheet::templatePath(kPoverkaTemplateKind, templateName));
    auto closeQuietly = [&book] {
        try {
            book.close();
        } catch (...) {
            // The report's own outcome matters more than a failed close.
        }
    };
    try {
        fill(book);
    } catch (...) {
        try {
            book.saveAs(IncompleteReportFile(report));
        } catch (...) {
            // The step's error is the one to report.
        }
        closeQuietly();
        throw;
    }
    try {
        book.saveAs(report);
    } catch (...) {
        closeQuietly();
        throw;
    }
    book.close();
    return report;
}

// The device and operator fields of both reports, "EDevice" twice as the templates expect.
void RunIdentity(sheet::Workbook& book, const TPoverkaReportData& data)
{
    book.run("EZavodNumber", {Text(data.zavodNumber)});
    book.run("EDevice", {Text(data.deviceName)});
    book.run("EName", {Text(data.poveritel)});
    book.run("EDevice", {Text(data.deviceName)});
    book.run("EDate", {ReportDate(data.date)});
    book.run("EPoverkaType", {Text(data.poverkaType)});
}

void FillWarm(sheet::Workbook& book, const TPoverkaReportData& data)
{
    sheet::Sheet sheet = book.sheet(1);
    // A channel this run did not verify keeps its rows empty rather than stale values.
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        const TReportChannel& results = data.channels[static_cast<std::size_t>(channel)];
        if (!results.tested)
            continue;
        // A point the run did not measure stays empty: no value of it is a zero.
        for (int point = 1; point <= kPointCount; ++point) {
            const TReportPoint& p = results.points[static_cast<std::size_t>(point - 1)];
            if (p.tMeasured)
                book.run("ETemper", {Number(p.To), Number(p.T), Whole(channel), Whole(point)});
        }
        for (int point = 1; point <= kPointCount; ++point) {
            const TReportPoint& p = results.points[static_cast<std::size_t>(point - 1)];
            if (p.vMeasured)
                book.run("EVolume", {Number(p.Vo), Number(p.V), Whole(data.impulseCount), Whole(channel), Whole(point)});
        }
        for (int point = 1; point <= kPointCount; ++point) {
            const TReportPoint& p = results.points[static_cast<std::size_t>(point - 1)];
            if (p.wMeasured)
                book.run("EWarm", {Number(p.Wo), Number(p.W), Whole(channel), Whole(point)});
        }
    }
    sheet.setCell(1, 11, Text(data.placeNumber));
    book.run("EWorkPlace", {Text(data.workPlace)});
    RunIdentity(book, data);
    switch (data.deviceID) {
    case 0:
        book.run("nor30");
        break;
    case 1:
        book.run("nor20");
        break;
    default:
        throw EZebError("TPoverka.FExportToExcelWarm: FDeviceID - ?");
    }
}

void FillPressureChannel(sheet::Workbook& book, const TPoverkaReportData& data, int channel)
{
    const TReportChannel& results = data.channels[static_cast<std::size_t>(channel)];
    if (!results.tested) {
        book.run("ECnlTest", {Text(VerdictText(TVerdict::NotTested)), Whole(channel)});
        return;
    }
    const bool quadratic = data.versionID == 11;
    book.run("ECal", {Number(results.pressure.add), Number(results.pressure.mul), Text("0.000"), Whole(channel)});
    if (quadratic)
        book.run("ECal2", {Number(results.pressure.quad), Text("0.000"), Whole(channel)});
    for (int point = 1; point <= kPointCount; ++point) {
        const auto index = static_cast<std::uint8_t>(point - 1);
        const TReportPoint& p = results.points[index];
        // A point whose readings were not all taken stays empty: the row takes three readings,
        // and a reading not taken is no zero.
        if (p.pReadings < kPressureReadings)
            continue;
        const double io = CurrencyFromPressure(index, data.minCurrent, data.maxCurrent);
        const double po = PressureFromMax(index, data.maxPressure);
        const double mean = PressureMeanOf(p.P, p.pReadings);
        book.run("EIoPoPiDP", {Number(io), Number(po), Number(p.P[0]), Number(p.P[1]), Number(p.P[2]), Number(mean),
                               Number(p.PP), Text("0.000"), Whole(channel), Whole(point)});
    }
    book.run("ECnlTest", {Text(VerdictText(results.verdict)), Whole(channel)});
}

// Fit only when at least one channel was verified and every verified channel is fit: channels
// outside the verified range say nothing about the device.
bool DeviceFit(const TPoverkaReportData& data)
{
    bool anyTested = false;
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        const TReportChannel& results = data.channels[static_cast<std::size_t>(channel)];
        if (!results.tested)
            continue;
        anyTested = true;
        if (results.verdict != TVerdict::Fit)
            return false;
    }
    return anyTested;
}

void FillPressure(sheet::Workbook& book, const TPoverkaReportData& data)
{
    book.sheet(1);
    if (data.versionID == 11)
        book.run("EShowQuad");
    for (int channel = kFirstChannel; channel <= kLastChannel; ++channel)
        FillPressureChannel(book, data, channel);
    book.run("EPMinMax", {Text(fmt::format("{:.3f}", SensorMaxPressure(data.maxPressure))),
                          Text(fmt::format("{:.3f}", CurrencyFromMin(data.minCurrent))),
                          Text(fmt::format("{:.3f}", CurrencyFromMax(data.maxCurrent)))});
    book.run("EIsReady", {DeviceFit(data)});
    book.run("EWorkPlace", {Text(data.workPlace)});
    RunIdentity(book, data);
    if (data.versionID == 0)
        book.run("EDelete");
}

} // namespace

fs::path WarmReportFile(const TPoverkaReportData& data)
{
    const std::string stem = data.zavodNumber.isEmpty() ? std::string("0") : FileStem(data.zavodNumber);
    return ReportDir(data) / (stem + ".xls");
}

fs::path PressureReportFile(const TPoverkaReportData& data)
{
    return ReportDir(data) / (FileStem(data.zavodNumber) + "_Press.xls");
}

fs::path IncompleteReportFile(const fs::path& reportFile)
{
    fs::path incomplete = reportFile;
    incomplete.replace_filename(reportFile.stem().string() + "_incomplete" + reportFile.extension().string());
    return incomplete;
}

fs::path FExportToExcelWarm(sheet::Spreadsheet& spreadsheet, const TPoverkaReportData& data)
{
    return BuildReport(spreadsheet, "NOR20.xlt", WarmReportFile(data),
                       [&data](sheet::Workbook& book) { FillWarm(book, data); });
}

fs::path FExportToExcelPressure(sheet::Spreadsheet& spreadsheet, const TPoverkaReportData& data)
{
    return BuildReport(spreadsheet, "NOR20P.xlt", PressureReportFile(data),
                       [&data](sheet::Workbook& book) { FillPressure(book, data); });
}

} // namespace brenmo::zeb
