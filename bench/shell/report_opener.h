#pragma once
// Opens a written report in the program the desktop associates with its kind (the .xls reports:
// a spreadsheet program such as LibreOffice Calc). The desktop's opener, xdg-open, tells only
// by its exit code that it found no program; a desktop without xdg-open may have no way at
// all. Either way the operator gets a box naming the report's file and what is missing, not a
// line on a terminal nobody reads.

#include <QString>

#include <functional>

class QWidget;

namespace brenmo::zeb {

// Hands FILE to the desktop. When it cannot be opened (now, or when xdg-open ends with a
// failure) an "Ошибка" box over PARENT names the file and what is missing.
void OpenReport(QWidget* parent, const QString& file);

// What stands in for the desktop: opens FILE and, at once or later, calls FAILED with what is
// missing when it cannot.
using ReportLauncher = std::function<void(const QString& file, std::function<void(const QString& missing)> failed)>;

// Installs LAUNCHER in place of the desktop for the lifetime of the guard (tests).
class ScopedReportLauncher {
public:
    explicit ScopedReportLauncher(ReportLauncher launcher);
    ~ScopedReportLauncher();
    ScopedReportLauncher(const ScopedReportLauncher&) = delete;
    ScopedReportLauncher& operator=(const ScopedReportLauncher&) = delete;

private:
    ReportLauncher previous_;
};

// The box's text for FILE and MISSING.
QString ReportNotOpenedText(const QString& file, const QString& missing);

} // namespace brenmo::zeb
