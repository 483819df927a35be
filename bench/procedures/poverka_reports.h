#pragma once
// The two spreadsheet reports of the older verification engine: the heat report (template
// "NOR20.xlt") and the pressure report ("NOR20P.xlt"). Each opens a workbook from its template,
// hands every value to the template's macros in a fixed order, and saves the workbook in the
// month folder under the device's serial number. Both work only on the copy of the results the
// request carries, so they may run on any thread while the engine goes on.

#include "bench/procedures/poverka_report.h"
#include "platform/spreadsheet.h"

#include <filesystem>

namespace brenmo::zeb {

// The folder of the older engine's templates below the templates root.
inline constexpr const char* kPoverkaTemplateKind = "poverka";

// "<serial>.xls" ("0.xls" for an empty serial) in the request's month folder.
std::filesystem::path WarmReportFile(const TPoverkaReportData& data);
// "<serial>_Press.xls" (just "_Press.xls" for an empty serial).
std::filesystem::path PressureReportFile(const TPoverkaReportData& data);
// The name a report gets when it could not be completed: "<name>_incomplete.xls", so that a
// partly filled workbook is never taken for a finished report.
std::filesystem::path IncompleteReportFile(const std::filesystem::path& reportFile);

// Build the report in a new workbook of SPREADSHEET and save it; return the saved file. When a
// step fails after the workbook was opened, what was filled so far is saved under the
// incomplete name and the step's error is thrown. The workbook is closed in every case; the
// spreadsheet program is left to the caller.
std::filesystem::path FExportToExcelWarm(sheet::Spreadsheet& spreadsheet, const TPoverkaReportData& data);
std::filesystem::path FExportToExcelPressure(sheet::Spreadsheet& spreadsheet, const TPoverkaReportData& data);

} // namespace brenmo::zeb
