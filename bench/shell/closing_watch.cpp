#include "bench/shell/closing_watch.h"

#include "bench/core/message_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace brenmo::zeb {

namespace {

// Notices quitting and the main window being closed. The window's close may be refused by
// its own handler, so a close only counts once the window is gone or hidden.
class ClosingWatch : public QObject {
public:
    QPointer<QWidget> mainWindow;
    bool closeSeen = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            ApplicationClosing = true;
        else if (event->type() == QEvent::Close && watched == mainWindow)
            closeSeen = true;
        return false;
    }

    void settle()
    {
        if (!closeSeen)
            return;
        closeSeen = false;
        if (!mainWindow || !mainWindow->isVisible())
            ApplicationClosing = true;
    }
};

ClosingWatch* closingWatch = nullptr;

} // namespace

void WatchApplicationClosing(QWidget* mainWindow)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!closingWatch) {
        closingWatch = new ClosingWatch;
        closingWatch->setParent(app);
        QObject::connect(closingWatch, &QObject::destroyed, [] {
            closingWatch = nullptr;
            SetClosingCheck({});
        });
        app->installEventFilter(closingWatch);
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { ApplicationClosing = true; });
        SetClosingCheck([] {
            if (closingWatch)
                closingWatch->settle();
        });
    }
    if (mainWindow && closingWatch->mainWindow != mainWindow) {
        if (closingWatch->mainWindow)
            closingWatch->mainWindow->removeEventFilter(closingWatch);
        closingWatch->mainWindow = mainWindow;
        mainWindow->installEventFilter(closingWatch);
    }
}

} // namespace brenmo::zeb
