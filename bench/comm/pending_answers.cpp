/*
 * Turns the closing of a line into an error for the waits depending on it.
 */
#include "bench/comm/pending_answers.h"

#include "bench/core/message_pump.h"

namespace brenmo::zeb {

QString LineClosedText(const QString& port)
{
    return QStringLiteral("Связь %1 закрыта").arg(port);
}

void EndWaitsOnClosedLine(const QString& port)
{
    AbortWaits(LineClosedText(port).toStdString());
}

void TPendingAnswers::LineClosed(const QString& port)
{
    if (pending_ == 0)
        return;
    // Reset first, so an exception below leaves no stale count.
    pending_ = 0;
    EndWaitsOnClosedLine(port);
}

} // namespace brenmo::zeb
