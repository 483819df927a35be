/*
 * Runs a verification over the full channel range of the device with modules 1 and 2, plus a third
 * GRX where the device family has one. The Measure overrides check that the modules they need are
 * present and leave the measurement itself to TPoverka. The Start and Prepare overrides set
 * modules and device going, taking the device through the channel pairs of its version. FDeviceID
 * decides which GRX modules serve which channels.
 */
#include "bench/procedures/poverka6.h"

#include "bench/core/last_err.h"
#include "bench/devices/nork_base.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"

namespace brenmo::zeb {

namespace {

const char* const kPointTexts[3] = {"  30 - ", "  70 - ", " 130 - "};

} // namespace

void TPoverka6::SetDeviceType(std::uint8_t value)
{
    // The range is written after the base call so that it stands whatever the base sets; the
    // channel setters of this class do nothing and cannot narrow it later.
    TPoverka::SetDeviceType(value);
    FFirstChannel = 1;
    FLastChannel = LastChannelOf(value);
}

std::vector<int> TPoverka6::TemperatureModules() const
{
    switch (FDeviceID) {
    case 0:
    case 3: return {1, 2};
    case 1: return {1, 2, 3};
    default: return {};
    }
}

void TPoverka6::RequireTemperatureReferences() const
{
    // RequireGRX passes an empty list without checking anything, so this test is what stops such a
    // family.
    if (TemperatureModules().empty())
        LastErr.Raise(FDeviceName + QStringLiteral(": поверка температуры всех каналов сразу не предусмотрена"));
}

void TPoverka6::RequireGRX() const
{
    for (int number : TemperatureModules())
        if (!GRX(number))
            LastErr.Raise(QStringLiteral("TPoverka6 - нет модуля ГРХ-%1").arg(number));
}

void TPoverka6::RequireGIX() const
{
    for (int number : {1, 2})
        if (!GIX(number))
            LastErr.Raise(QStringLiteral("TPoverka6 - нет модуля ГИХ-%1").arg(number));
}

void TPoverka6::RequireGKX() const
{
    for (int number : {1, 2})
        if (!GKX(number))
            LastErr.Raise(QStringLiteral("TPoverka6 - нет модуля ГКХ-%1").arg(number));
}

void TPoverka6::MeasureTemperature()
{
    RequireTemperatureReferences();
    RequireGRX();
    TPoverka::MeasureTemperature();
}

void TPoverka6::MeasureConsumption()
{
    // The 03x settles its temperature inputs before counting.
    if (FVersionID == 2 || FVersionID == 3)
        RequireGRX();
    RequireGIX();
    TPoverka::MeasureConsumption();
}

void TPoverka6::MeasurePressure()
{
    // Versions 2 and 3 reach the base without this check, but StartPressure still makes it for
    // every version.
    if (FVersionID != 2 && FVersionID != 3)
        RequireGKX();
    TPoverka::MeasurePressure();
}

void TPoverka6::MeasureWarm()
{
    RequireTemperatureReferences();
    RequireGRX();
    RequireGIX();
    TPoverka::MeasureWarm();
}

void TPoverka6::StartTemperature(std::uint8_t point)
{
    FDevice->SetPeriod(times_.temperaturePeriod);
    DoMessage(QStringLiteral("температурная точка") + QString::fromUtf8(kPointTexts[point % 3])
              + QStringLiteral("ГРХ подключаем датчик..."));
    switch (FDeviceID) {
    case 0:
    case 3:
        // Module 1 serves channels 1 and 2, module 2 serves channel 3 alone.
        GRXStart(GRX(1), 0, point);
        GRXStart(GRX(2), 1, point);
        RememberReferences(1, 2, point, GRX(1));
        RememberReferences(3, 3, point, GRX(2));
        break;
    case 1:
        for (int number = 1; number <= 3; ++number)
            GRXStart(GRX(number), 0, point);
        // Each module serves two channels: number 3 gives 2 * 3 - 1 = 5 and 2 * 3 = 6.
        for (int number = 1; number <= 3; ++number)
            RememberReferences(2 * number - 1, 2 * number, point, GRX(number));
        break;
    default: break;
    }
    if (FVersionID == 6 || FVersionID == 10 || FVersionID == 11 || FVersionID == 12)
        HoldCycleValue(19, times_.kr, times_.krSettle, false);
}

void TPoverka6::DeviceStartTemperature()
{
    for (const auto& [first, last] : ChannelPairs(FVersionID))
        DeviceStartPair(first, last, FDeviceName + QStringLiteral("НОРК запускаем измерение..."),
                        FDeviceName + QStringLiteral("НОРК ждем подтверждения..."));
}

void TPoverka6::PrepareConsumption()
{
    RequireGIX();
    for (const auto& [first, last] : ChannelPairs(FVersionID)) {
        DoMessage(QStringLiteral("НОР запускаем измерение..."));
        FDevice->SetPeriod(times_.temperaturePeriod);
        DeviceFlowPair(first, last);
    }
    // Pulse mode is set after the loop has gone through every pair; the trains begin only in
    // StartConsumption.
    GIXPulseMode(GIX(1));
    GIXPulseMode(GIX(2));
}

void TPoverka6::StartConsumption(int)
{
    RequireGIX();
    GIXStartTrain(GIX(1));
    GIXStartTrain(GIX(2));
}

void TPoverka6::StartPressure(int point)
{
    RequireGKX();
    GKXStart(GKX(1), point);
    GKXStart(GKX(2), point);
    if (FVersionID == 6 || FVersionID == 10 || FVersionID == 11)
        HoldCycleValue(20, times_.ki, times_.kiSettle, false);
}

} // namespace brenmo::zeb
