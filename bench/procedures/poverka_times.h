#pragma once
// The timing values of a verification, kept per device in section [Times] of the bench ini
// file under the device's display name followed by a fixed suffix, so that every device type
// remembers its own settle times and cycle values.

#include <QString>

namespace brenmo::zeb {

class TBenchIni;

struct TPoverkaTimes {
    // More readings per temperature point than the result arrays hold are cut to this.
    static constexpr int kMaxTemperatureReadings = 20;

    int pressurePeriod = 10;       // s, part of the device reset pause
    int pressureSettle = 30;       // s
    int temperaturePeriod = 10;    // s: device processing period, pause between readings
    int temperatureSettle = 30;    // s
    int temperatureReadings = 3;   // per temperature point, at most kMaxTemperatureReadings
    int heatPeriod = 90;           // s, added to the pulse train of a flow or heat point
    int krSettle = 3;              // s
    int kr = 255;                  // Kr held by the device during a temperature point
    int kiSettle = 3;              // s
    int ki = 255;                  // Ki held by the device during a pressure point

    // Reads the values of DEVICENAME; a missing key keeps its default.
    void Load(const TBenchIni& ini, const QString& deviceName);
    void Save(TBenchIni& ini, const QString& deviceName) const;
};

} // namespace brenmo::zeb
