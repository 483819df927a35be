#include "bench/procedures/poverka_report_worker.h"

#include "bench/procedures/poverka_reports.h"
#include "platform/spreadsheet/libreoffice_calc.h"

#include <exception>

namespace brenmo::zeb {

TPoverkaReportWorker::SpreadsheetFactory TPoverkaReportWorker::OfficeSpreadsheet()
{
    return [] { return std::make_unique<sheet::LibreOfficeCalc>(); };
}

TPoverkaReportWorker::TPoverkaReportWorker(SpreadsheetFactory factory, QObject* parent)
    : QObject(parent), factory_(std::move(factory)), thread_([this] { Execute(); })
{
}

TPoverkaReportWorker::~TPoverkaReportWorker()
{
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TPoverkaReportWorker::RequestReport(TPoverkaReportData data)
{
    {
        std::lock_guard lock(mutex_);
        waiting_[static_cast<std::size_t>(data.kind)] = std::move(data);
    }
    wake_.notify_all();
}

std::optional<TPoverkaReportData> TPoverkaReportWorker::TakeRequest()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return terminated_ || waiting_[0] || waiting_[1]; });
    if (terminated_)
        return std::nullopt;
    auto& next = waiting_[0] ? waiting_[0] : waiting_[1];
    std::optional<TPoverkaReportData> data = std::move(next);
    next.reset();
    return data;
}

void TPoverkaReportWorker::Execute()
{
    while (std::optional<TPoverkaReportData> data = TakeRequest())
        Build(*data);
}

void TPoverkaReportWorker::Build(const TPoverkaReportData& data)
{
    emit ReportStarted();
    std::unique_ptr<sheet::Spreadsheet> spreadsheet;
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
        emit ReportFailed(QStringLiteral("unknown error"));
    }
}

} // namespace brenmo::zeb
