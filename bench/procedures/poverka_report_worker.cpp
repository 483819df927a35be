/*
 * Turns report requests into jobs on one background thread and announces their course by signals.
 * Each job owns its copy of the data, starts a spreadsheet program, lets the export function for
 * the report kind fill and save the workbook, and ends the program before the outcome is emitted.
 */
#include "bench/procedures/poverka_report_worker.h"

#include "bench/procedures/poverka_reports.h"
#include "platform/spreadsheet/libreoffice_calc.h"

#include <exception>

namespace brenmo::zeb {

namespace {

// After the slots of the two report kinds.
constexpr int kDoneNoticeSlot = 2;

} // namespace

TPoverkaReportWorker::SpreadsheetFactory TPoverkaReportWorker::OfficeSpreadsheet()
{
    return [] { return std::make_unique<sheet::LibreOfficeCalc>(); };
}

TPoverkaReportWorker::TPoverkaReportWorker(SpreadsheetFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory))
{
}

TPoverkaReportWorker::~TPoverkaReportWorker() = default;

void TPoverkaReportWorker::RequestReport(TPoverkaReportData data)
{
    // Warm gives slot 0 and Pressure slot 1, leaving slot 2 for the notice; another kind would
    // need kDoneNoticeSlot and the slot count of thread_ raised.
    const int slot = static_cast<int>(data.kind);
    thread_.Post(slot, [this, data = std::move(data)] { Build(data); });
}

void TPoverkaReportWorker::RequestDoneNotice()
{
    thread_.Post(kDoneNoticeSlot, [this] { emit ReportsDone(); });
}

void TPoverkaReportWorker::Build(const TPoverkaReportData& data)
{
    emit ReportStarted();
    std::unique_ptr<sheet::Spreadsheet> spreadsheet;
    // Does nothing when the factory itself failed, and swallows a failing quit so that a saved
    // report is not announced as failed.
    auto quit = [&spreadsheet] {
        if (!spreadsheet)
            return;
        try {
            spreadsheet->quit();
        } catch (...) {
            // The office is stopped by its owner's destructor in any case.
        }
        spreadsheet.reset();
    };
    try {
        spreadsheet = factory_();
        const std::filesystem::path path = data.kind == TPoverkaReportKind::Warm
                                               ? FExportToExcelWarm(*spreadsheet, data)
                                               : FExportToExcelPressure(*spreadsheet, data);
        quit();
        emit ReportWritten(QString::fromStdString(path.string()));
    } catch (const std::exception& e) {
        quit();
        emit ReportFailed(QString::fromStdString(e.what()));
    } catch (...) {
        quit();
        emit ReportFailed(QStringLiteral("Неизвестная ошибка"));
    }
}

} // namespace brenmo::zeb
