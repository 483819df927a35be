#pragma once
// The report thread of an older-engine procedure. The engine hands it a copy of the report's
// inputs (RequestReport, main thread, never blocks); the thread builds the spreadsheet from that
// copy with a spreadsheet program of its own, started for the report and ended after it.
//
// While a report is being built, one more request per report kind waits: a further request of
// the same kind replaces the waiting one, so any number of requests during a report give exactly
// one more report, of the latest results. A waiting heat report goes before a waiting pressure
// report.
//
// The worker has no windows. It tells the main thread what happens through its signals (queued
// to receivers on the main thread); the workspace connects them to the report presenter, which
// shows the wait window and the error box, and hands a written report on.

#include "bench/procedures/poverka_report.h"
#include "bench/procedures/report_thread.h"
#include "platform/spreadsheet.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace brenmo::zeb {

class TPoverkaReportWorker : public QObject, public IPoverkaReportSink {
    Q_OBJECT
public:
    // Starts the spreadsheet program for one report; throws sheet::SpreadsheetError when it
    // cannot.
    using SpreadsheetFactory = std::function<std::unique_ptr<sheet::Spreadsheet>()>;

    // A headless LibreOffice Calc with a private profile in the temporary folder.
    static SpreadsheetFactory OfficeSpreadsheet();

    // The thread starts at once.
    explicit TPoverkaReportWorker(SpreadsheetFactory factory = OfficeSpreadsheet(), QObject* parent = nullptr);
    // Drops waiting requests, lets a running report finish and joins the thread. The report
    // finished this way is still announced, so that the main thread hides its wait window.
    ~TPoverkaReportWorker() override;
    TPoverkaReportWorker(const TPoverkaReportWorker&) = delete;
    TPoverkaReportWorker& operator=(const TPoverkaReportWorker&) = delete;

    void RequestReport(TPoverkaReportData data) override;
    // Emits ReportsDone once every report requested so far has ended (at once when none is
    // being built or waits): a check is over only when its reports are.
    void RequestDoneNotice();

signals:
    // Emitted on the report thread.
    void ReportStarted();
    void ReportWritten(const QString& path);
    // The error text; a partly filled report may have been saved under its incomplete name,
    // but no report path is given.
    void ReportFailed(const QString& text);
    // After the outcomes of the reports requested before RequestDoneNotice.
    void ReportsDone();

private:
    void Build(const TPoverkaReportData& data);

    SpreadsheetFactory factory_;
    // One slot per TPoverkaReportKind, then the done notice: waiting jobs run lowest slot first,
    // so the notice comes after every report waiting with it. Last: its jobs use the rest.
    TReportThread thread_{3};
};

} // namespace brenmo::zeb
