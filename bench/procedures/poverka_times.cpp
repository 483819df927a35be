#include "bench/procedures/poverka_times.h"

#include "bench/core/bench_ini.h"

#include <algorithm>
#include <array>

namespace brenmo::zeb {

namespace {

const QString kSection = QStringLiteral("Times");

struct TTimeKey {
    const char* suffix;
    int TPoverkaTimes::*value;
};

// The suffixes are the keys the bench has always written; their spelling is kept as is.
const std::array<TTimeKey, 10> kKeys{{
    {" период измерения(давление)", &TPoverkaTimes::pressurePeriod},
    {" время установки (давление)", &TPoverkaTimes::pressureSettle},
    {" период измерения (температура)", &TPoverkaTimes::temperaturePeriod},
    {" время установки (температура)", &TPoverkaTimes::temperatureSettle},
    {" кол-во измерений (температура)", &TPoverkaTimes::temperatureReadings},
    {" период измерения (тепло)", &TPoverkaTimes::heatPeriod},
    {" время установки (Kr)", &TPoverkaTimes::krSettle},
    {" Kr", &TPoverkaTimes::kr},
    {" время установки (Ki)", &TPoverkaTimes::kiSettle},
    {" Ki", &TPoverkaTimes::ki},
}};

} // namespace

void TPoverkaTimes::Load(const TBenchIni& ini, const QString& deviceName)
{
    // Another device's values never stand in for a key this device lacks.
    *this = TPoverkaTimes{};
    for (const TTimeKey& key : kKeys)
        this->*key.value = ini.ReadInteger(kSection, deviceName + QString::fromUtf8(key.suffix), this->*key.value);
    temperatureReadings = std::min(temperatureReadings, kMaxTemperatureReadings);
}

void TPoverkaTimes::Save(TBenchIni& ini, const QString& deviceName) const
{
    for (const TTimeKey& key : kKeys)
        ini.WriteInteger(kSection, deviceName + QString::fromUtf8(key.suffix), this->*key.value);
}

} // namespace brenmo::zeb
