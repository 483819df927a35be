#include "bench/shell/report_presenter.h"

#include "bench/shell/wait_form.h"
#include "platform/qt/dialog_service.h"

namespace brenmo::zeb {

TReportPresenter::TReportPresenter(QObject* parent) : QObject(parent), wait_(std::make_unique<TWaitForm>())
{
    wait_->setWindowTitle(QStringLiteral("Формирование отчета"));
}

TReportPresenter::~TReportPresenter() = default;

void TReportPresenter::ReportStarted()
{
    wait_->show();
}

void TReportPresenter::ReportWritten(const QString& path)
{
    wait_->hide();
    emit Report(path);
}

void TReportPresenter::ReportFailed(const QString& text)
{
    wait_->hide();
    DialogService& dlg = dialogs();
    dlg.beep(DialogService::Sound::Error);
    dlg.messageBox(nullptr, text, QStringLiteral("Ошибка"), DialogService::Icon::Error, DialogService::Ok);
}

} // namespace brenmo::zeb
