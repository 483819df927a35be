#pragma once
// What the firmware programmer's hand-off posts to its receiver on the main thread: the
// programmer's answer, or the news that it ended without one. Posted events, so a receiver
// handles them between the steps of its own waits, like every other answer of the bench.

#include <QEvent>
#include <QString>

namespace brenmo {

// The line "<wParam> <lParam>" the programmer sent for the flash of MasterID. lParam 1 means
// the flash succeeded, any other value that it failed; wParam carries nothing the bench reads.
class ProgrammerAnswerEvent : public QEvent {
public:
    ProgrammerAnswerEvent(quint32 masterId, qint64 wParam, qint64 lParam);
    static QEvent::Type eventType();

    quint32 masterId() const { return masterId_; }
    qint64 wParam() const { return wParam_; }
    qint64 lParam() const { return lParam_; }
    bool flashSucceeded() const { return lParam_ == 1; }

private:
    quint32 masterId_;
    qint64 wParam_;
    qint64 lParam_;
};

// The programmer of MasterID exited or crashed before it answered: the flash failed and TEXT
// says how, for the operator.
class ProgrammerEndedEvent : public QEvent {
public:
    ProgrammerEndedEvent(quint32 masterId, QString text);
    static QEvent::Type eventType();

    quint32 masterId() const { return masterId_; }
    const QString& text() const { return text_; }

private:
    quint32 masterId_;
    QString text_;
};

} // namespace brenmo
