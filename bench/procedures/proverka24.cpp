#include "bench/procedures/proverka24.h"

#include "bench/core/bench_ini.h"
#include "bench/core/last_err.h"
#include "bench/devices/nork24_secondary.h"
#include "bench/procedures/serial_number.h"
#include "platform/ini_file.h"

namespace brenmo::zeb {

namespace {

constexpr int kCalibrationMode = 3;
// The primary converter's start takes this long before its errors tell anything.
constexpr int kPrimaryStartSeconds = 10;
constexpr int kProgrammingSeconds = 2;

} // namespace

TNORK24Secondary& TProverka24::Board() const
{
    auto* board = dynamic_cast<TNORK24Secondary*>(FDevice);
    if (!board)
        LastErr.Raise(QStringLiteral("TProverka24 - %1 не НОРК-024").arg(FDeviceName));
    return *board;
}

void TProverka24::SetPrimarySerial(const QString& text)
{
    FPrimarySerial = CheckedZavodNumber(text);
}

void TProverka24::SetDeviceTimeAndSerial()
{
    const QString title = QStringLiteral("Установка времени & заводского номера прибора");
    DoLog(title);
    TNORK24Secondary& board = Board();
    // One reading of the clock: time and date of the same moment, also around midnight.
    const QDateTime now = FClock();
    board.SetSerial(FZavodNumber);
    board.SetPrimarySerial(FPrimarySerial);
    board.SetTime(now);
    board.SetDate(now);
    AwaitDevice(board.WriteParam(5, 1), title);
}

void TProverka24::InitPrimaryConverter()
{
    SetDeviceTimeAndSerial();
    for (;;) {
        AwaitDevice(FDevice->WriteParam(27, 1));
        WaitSeconds(kPrimaryStartSeconds);
        AwaitDevice(FDevice->ReadParam(28, 1));
        if (!FDevice->HasPIErrors())
            break;
        AbortOrRetry(QStringLiteral("Не удалось инициализировать ПП"));
    }
    brenmo::IniFile ini(TBenchIni().Path());
    const double rop = ini.readFloat("Proverka", "Rop", kDefaultRop);
    ini.writeFloat("Proverka", "Rop", rop);
    TNORK24Secondary& board = Board();
    for (int channel = 1; channel <= 6; ++channel)
        board.SetRefResistance(channel, rop);
    AwaitDevice(board.WriteParam(0, 1));
}

void TProverka24::StartDeviceProgramming()
{
    // The device leaves for its loader: no answer is awaited. Nor is the command counted as a
    // request whose answer is to come: the model reports no answer to it, and an entry that
    // nothing removes would take the answer of the check's next request, whose wait would
    // then never end.
    FDevice->StartProgramming();
    WaitSeconds(kProgrammingSeconds);
}

void TProverka24::BeforeCalibration()
{
    for (;;) {
        AwaitDevice(FDevice->ReadParam(24, 1));
        if (FDevice->GetOperatingMode() == kCalibrationMode)
            return;
        AbortOrRetry(QStringLiteral("Прибор не находится в режиме \"КАЛИБРОВКА\"!"));
    }
}

} // namespace brenmo::zeb
