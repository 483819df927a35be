#pragma once
// The bench's programmer unit: a Modbus device that flashes the controller of a board under
// test on command. The model starts the programming, and the Modbus status read (function 7)
// brings the unit's status byte, shown as text lines. The model works on whichever line's
// manager its creator binds it to.
//
// A status poll must not take the value of an earlier read for the answer to its own: the model
// notes whether the status read since ForgetStatus has been answered, and with which result.

#include "bench/devices/nork_base.h"

#include <QStringList>

namespace brenmo::zeb {

class TProg : public TNORKBase {
public:
    QString ClassName() const override { return QStringLiteral("TProg"); }

    void RequestQID() override;
    void ReleaseQID() override;
    void TransactionDone(int id) override;
    void ActionDone(int qid, int result, const QString& transName) override;

    int GetProgStatus();
    // "Успешно" for status 0, else one line per set bit 0..6 in bit order. The list is the
    // model's own and is refilled by every call.
    const QStringList& GetProgStatusText();

    // Before a status read: no answer to it yet.
    void ForgetStatus() { statusAnswered_ = false; }
    // The status read since ForgetStatus was answered; StatusResult is its result (0: the
    // status value is that answer's).
    bool StatusAnswered() const { return statusAnswered_; }
    int StatusResult() const { return statusResult_; }

private:
    QStringList statusText_;
    bool statusAnswered_ = false;
    int statusResult_ = 0;
};

} // namespace brenmo::zeb
