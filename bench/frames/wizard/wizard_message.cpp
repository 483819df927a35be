/*
 * Registers the wizards' event type on first use and queues their messages under it.
 */
#include "bench/frames/wizard/wizard_message.h"

#include <QCoreApplication>

namespace brenmo::zeb {

QEvent::Type TWizardMessageEvent::Type()
{
    // Static, since each registerEventType() call returns a new number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWizardMessage(QObject* receiver, int message, int lParam)
{
    // The queue deletes the event, hence new.
    QCoreApplication::postEvent(receiver, new TWizardMessageEvent(message, lParam));
}

} // namespace brenmo::zeb
