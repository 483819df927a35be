#include "bench/shell/report_presenter.h"

#include "bench/shell/wait_form.h"
#include "platform/qt/dialog_service.h"

#include <QApplication>
#include <QEvent>

namespace brenmo::zeb {

TReportPresenter::TReportPresenter(QObject* parent) : QObject(parent), wait_(std::make_unique<TWaitForm>())
{
    wait_->setWindowTitle(QStringLiteral("Формирование отчета"));
}

TReportPresenter::~TReportPresenter()
{
    SetBuilding(false);
}

void TReportPresenter::ReportStarted()
{
    SetBuilding(true);
}

void TReportPresenter::ReportWritten(const QString& path)
{
    SetBuilding(false);
    emit Report(path);
}

void TReportPresenter::ReportFailed(const QString& text)
{
    SetBuilding(false);
    DialogService& dlg = dialogs();
    dlg.beep(DialogService::Sound::Error);
    dlg.messageBox(nullptr, text, QStringLiteral("Ошибка"), DialogService::Icon::Error, DialogService::Ok);
}

bool TReportPresenter::eventFilter(QObject* watched, QEvent* event)
{
    const bool shownOrHidden = event->type() == QEvent::Show || event->type() == QEvent::Hide;
    if (shownOrHidden && watched != wait_.get() && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow()) {
        // The application counts a box as modal only once it is shown (and no more once it is
        // hidden): look after the event.
        QMetaObject::invokeMethod(this, &TReportPresenter::PlaceWaitWindow, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TReportPresenter::SetBuilding(bool building)
{
    building_ = building;
    // The windows of the whole program are watched only while a report is built.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (building)
            app->installEventFilter(this);
        else
            app->removeEventFilter(this);
    }
    PlaceWaitWindow();
}

void TReportPresenter::PlaceWaitWindow()
{
    wait_->setVisible(building_ && !QApplication::activeModalWidget());
}

} // namespace brenmo::zeb
