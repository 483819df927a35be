#pragma once
// The watch that tells the waits of the message pump (bench/core/message_pump.h) that the
// application is shutting down: quitting the application or closing the main window sets
// ApplicationClosing, after which every running wait aborts. Main thread only.

class QWidget;

namespace brenmo::zeb {

// Watches the application object for quitting and AWINDOW (the main window) for being
// closed; both end every running wait. Called once the main window exists; a null window
// watches quitting only.
void WatchApplicationClosing(QWidget* mainWindow = nullptr);

} // namespace brenmo::zeb
