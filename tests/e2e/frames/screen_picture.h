#pragma once
// What the picture programs of the bench's windows on a simulated bench share: the picture of a
// window as the screen shows it, its frame and title included, once its last repaints are done.

#include "bench/core/message_pump.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <stdexcept>

namespace brenmo::test {

// Half a second of the program's own loop: the window's last changes get painted.
inline void LetWindowSettle()
{
    QElapsedTimer clock;
    clock.start();
    zeb::WaitUntil([&] { return clock.elapsed() > 500; });
}

// What the screen shows of WINDOW, its frame included, saved to PATH as PNG.
inline void SaveScreenPicture(const QWidget& window, const char* path)
{
    const QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                                                     window.frameGeometry().height());
    if (!shot.save(QString::fromLocal8Bit(path), "PNG"))
        throw std::runtime_error("cannot save the picture");
}

// The window settled, then its picture saved to PATH.
inline void SaveSettledScreenPicture(const QWidget& window, const char* path)
{
    LetWindowSettle();
    SaveScreenPicture(window, path);
}

} // namespace brenmo::test
