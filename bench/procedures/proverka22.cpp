#include "bench/procedures/proverka22.h"

#include "bench/core/last_err.h"
#include "bench/devices/nork_primary.h"

namespace brenmo::zeb {

void TProverka22::SetDeviceTimeAndSerial()
{
    const QString title = QStringLiteral("Установка времени & заводского номера прибора");
    DoLog(title);
    // One reading of the clock: time and date of the same moment, also around midnight.
    const QDateTime now = FClock();
    FDevice->SetSerial(FZavodNumber);
    FDevice->SetTime(now);
    FDevice->SetDate(now);
    AwaitDevice(FDevice->WriteParam(0, 1), title);
}

void TProverka22::SendSystemCommand3()
{
    auto* board = dynamic_cast<TNORKPrimary*>(FDevice);
    if (!board)
        LastErr.Raise(QStringLiteral("TProverka22.SendSystemCommand3 - %1 не измерительная плата").arg(FDeviceName));
    // The board restarts on the command: its answer, if any, must end no later wait.
    if (board->SystemCommand(3))
        GateOf(FDevice).SentUnawaited();
}

void TProverka22::EnterTransitMode()
{
    AwaitDevice(FDevice->WriteParam(16, 1));
}

} // namespace brenmo::zeb
