#pragma once
// The main thread's side of a report thread: its own wait window (caption "Формирование
// отчета") shown while a report is built, the "Ошибка" box with the error sound when a report
// fails, and the path of a written report handed on. The slots take the report worker's
// signals (bench/procedures/poverka_report_worker.h), queued from its thread:
//
//   connect(&worker, &TPoverkaReportWorker::ReportStarted, &presenter, &TReportPresenter::ReportStarted);
//   connect(&worker, &TPoverkaReportWorker::ReportWritten, &presenter, &TReportPresenter::ReportWritten);
//   connect(&worker, &TPoverkaReportWorker::ReportFailed, &presenter, &TReportPresenter::ReportFailed);
//
// Nothing here waits for the worker.
//
// The wait window stays on top of the program's windows; a box of the program (an error, the end
// of a run) must stay readable: while a modal box is open the wait window steps aside, and it
// comes back when the box closes and the report is still being built.

#include <QObject>
#include <QString>

#include <memory>

namespace brenmo::zeb {

class TWaitForm;

class TReportPresenter : public QObject {
    Q_OBJECT
public:
    explicit TReportPresenter(QObject* parent = nullptr);
    ~TReportPresenter() override;

    TWaitForm* WaitWindow() const { return wait_.get(); }
    // Between a report's start and its end (written or failed).
    bool Building() const { return building_; }

public slots:
    void ReportStarted();
    void ReportWritten(const QString& path);
    void ReportFailed(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A report file was written: the workspace adds it to the main window's report list.
    void Report(const QString& path);

private:
    void SetBuilding(bool building);
    // Shows the wait window while a report is built and no modal box is open.
    void PlaceWaitWindow();

    std::unique_ptr<TWaitForm> wait_;
    bool building_ = false;
};

} // namespace brenmo::zeb
