#include "platform/programmer/programmer_events.h"

namespace brenmo {

ProgrammerAnswerEvent::ProgrammerAnswerEvent(quint32 masterId, qint64 wParam, qint64 lParam)
    : QEvent(eventType()), masterId_(masterId), wParam_(wParam), lParam_(lParam)
{
}

QEvent::Type ProgrammerAnswerEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

ProgrammerEndedEvent::ProgrammerEndedEvent(quint32 masterId, QString text)
    : QEvent(eventType()), masterId_(masterId), text_(std::move(text))
{
}

QEvent::Type ProgrammerEndedEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace brenmo
