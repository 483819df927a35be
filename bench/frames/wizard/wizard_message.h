#pragma once
// The private messages a wizard posts to itself: a tab's step runs in a message handler posted
// by the tab's OnShow, so the tab is painted before the step starts and the waits inside the
// step pump the messages that follow. One registered event type carries them all; the message
// number and its lParam ride in the event.

#include <QEvent>

class QObject;

namespace brenmo::zeb {

// The numbers are offsets from the first private message number, as the wizards' peers
// (the procedures, the programmer hand-off) know them.
enum TWizardMessage : int {
    WM_CONNECT = 1,
    WM_OPENPORT = 2,
    WM_CLOSEPORT = 3,
    WM_GETDN = 4,
    WM_PROGRAM = 5,
    WM_AUTO = 6,
    WM_DOSTEP = 7,
    WM_PROGRAM2 = 8,
    WM_PRG = 9,
};

class TWizardMessageEvent : public QEvent {
public:
    TWizardMessageEvent(int message, int lParam) : QEvent(Type()), message_(message), lParam_(lParam) {}

    // The registered event type, the same for every message.
    static QEvent::Type Type();

    int Message() const { return message_; }
    int LParam() const { return lParam_; }

private:
    int message_;
    int lParam_;
};

// Queues MESSAGE with LPARAM for RECEIVER; it is handled from the event loop (or a wait's pump).
void PostWizardMessage(QObject* receiver, int message, int lParam);

} // namespace brenmo::zeb
