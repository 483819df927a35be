#include "bench/shell/frame_bin.h"

#include "bench/core/message_pump.h"

#include <QThread>

namespace brenmo::zeb {

TFrameBin::TFrameBin(QObject* parent) : QObject(parent)
{
    retry_.setInterval(50);
    connect(&retry_, &QTimer::timeout, this, &TFrameBin::freeWhenIdle);
}

TFrameBin::~TFrameBin()
{
    for (const QPointer<QWidget>& frame : frames_)
        delete frame.data();
}

void TFrameBin::Dispose(QWidget* frame)
{
    if (!frame)
        return;
    frame->hide();
    frame->setParent(nullptr);
    frames_.emplace_back(frame);
    // Never at once: the caller may be one of the frame's own handlers.
    retry_.start();
}

void TFrameBin::freeWhenIdle()
{
    // A wait pumps, and so does a modal dialog's loop above the main loop; either may have
    // one of the frame's handlers below it.
    if (PumpDepth() > 0 || QThread::currentThread()->loopLevel() > 1)
        return;
    retry_.stop();
    std::vector<QPointer<QWidget>> doomed;
    doomed.swap(frames_);
    for (const QPointer<QWidget>& frame : doomed)
        delete frame.data();
}

} // namespace brenmo::zeb
