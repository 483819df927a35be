#pragma once
// The bench's programmer unit: a Modbus device that flashes the controller of a board under
// test on command. The model starts the programming, and the Modbus status read (function 7)
// brings the unit's status byte, shown as text lines. The model works on whichever line's
// manager its creator binds it to.

#include "bench/devices/nork_base.h"

#include <QStringList>

namespace brenmo::zeb {

class TProg : public TNORKBase {
public:
    QString ClassName() const override { return QStringLiteral("TProg"); }

    void RequestQID() override;
    void ReleaseQID() override;
    void TransactionDone(int id) override;

    int GetProgStatus();
    // "Успешно" for status 0, else one line per set bit 0..6 in bit order. The list is the
    // model's own and is refilled by every call.
    const QStringList& GetProgStatusText();

private:
    QStringList statusText_;
};

} // namespace brenmo::zeb
