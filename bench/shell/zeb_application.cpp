#include "bench/shell/zeb_application.h"

#include "bench/core/last_err.h"
#include "bench/core/message_pump.h"
#include "bench/shell/closing_watch.h"
#include "bench/shell/wait_form.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/widgets/qt_dialog_service.h"

namespace brenmo::zeb {

TZebApplication::TZebApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The boxes of the shared units are the desktop's from now on.
    static QtDialogService desktopDialogs;
    setDesktopDialogService(&desktopDialogs);
    WatchApplicationClosing();
}

TZebApplication::~TZebApplication()
{
    FreeWaitForm();
}

bool TZebApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleUncaughtException();
        return false;
    }
}

void HandleUncaughtException()
{
    const QString text = QString::fromStdString(
        CurrentExceptionText().value_or(std::string("Unknown exception")));
    QString caption = QGuiApplication::applicationDisplayName();
    dialogs().messageBox(nullptr, text, caption, DialogService::Icon::Error, DialogService::Ok);
}

void GuardedCall(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        HandleUncaughtException();
    }
}

} // namespace brenmo::zeb
