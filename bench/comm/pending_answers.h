#pragma once
// Requests of one line still owed an answer. A line that closes under them against the program's
// will (the operator's "Закрыть", the server losing the port) leaves them unanswered for good:
// the step waiting on one of them would wait for ever, so the closing ends the running waits
// with an error that names the link, and the step fails the way any failed request makes it
// fail. A close of the program's own (a wizard reopening the line) only forgets them.
//
// Main thread only.

#include <QString>

namespace brenmo::zeb {

class TPendingAnswers {
public:
    void Sent(int count = 1) { pending_ += count; }
    void Answered()
    {
        if (pending_ > 0)
            --pending_;
    }
    // The server cancelled the queue: nothing sent so far will be answered.
    void Forget() { pending_ = 0; }
    bool Any() const { return pending_ > 0; }

    // The line PORT closed: when a request was left unanswered, every running wait ends with
    // LineClosedText(PORT). The count starts again at 0.
    void LineClosed(const QString& port);

private:
    int pending_ = 0;
};

// "Связь COM3 закрыта": the error of a wait whose line closed under it.
QString LineClosedText(const QString& port);

// Ends every running wait with LineClosedText(PORT).
void EndWaitsOnClosedLine(const QString& port);

} // namespace brenmo::zeb
