#pragma once
// Report requests for the report tests: every channel tested and fit unless a test says
// otherwise, and values that tell channel, point and quantity apart in the recorded calls.

#include "bench/procedures/poverka_report.h"

#include <filesystem>

namespace brenmo::zeb::test {

struct Device {
    const char* name;
    std::uint8_t versionID;
    std::uint8_t deviceID;
};

inline constexpr Device k024{"НОРК-024", 11, 1};
inline constexpr Device k020{"НОРК-020", 1, 1};
inline constexpr Device k010m{"НОРК-010м", 0, 255};
inline constexpr Device k03x{"НОРК-03х", 3, 0};
inline constexpr Device kZT{"ZT", 12, 3};

// Channel c, point p (1-based): temperatures 10c+p, volumes c+p/10, heat c/10+p/100, pressure
// readings around the point's reference, error 0.1c+0.01p %.
inline TPoverkaReportData MakeReportData(TPoverkaReportKind kind, const Device& device, const QString& serial,
                                         const std::filesystem::path& reportDir)
{
    TPoverkaReportData d;
    d.kind = kind;
    d.versionID = device.versionID;
    d.deviceID = device.deviceID;
    d.deviceName = QString::fromUtf8(device.name);
    d.zavodNumber = serial;
    d.workPlace = QStringLiteral("Стенд 2");
    d.poveritel = QStringLiteral("Иванов");
    d.poverkaType = QStringLiteral("первичная");
    d.placeNumber = QStringLiteral("4");
    d.impulseCount = 1000;
    d.maxPressure = 6; // 1 MPa
    d.minCurrent = 1;  // 4 mA
    d.maxCurrent = 2;  // 24 mA
    d.reportDir = QString::fromStdString(reportDir.string());
    d.date = QDate(2024, 3, 15);
    for (int c = 1; c <= 6; ++c) {
        TReportChannel& ch = d.channels[static_cast<std::size_t>(c)];
        ch.tested = true;
        ch.verdict = TVerdict::Fit;
        ch.pressure = {0.001 * c, 1 + 0.01 * c, 0.0001 * c};
        ch.temperature = {0.002 * c, 1 + 0.02 * c, 0};
        for (int p = 1; p <= 3; ++p) {
            TReportPoint& pt = ch.points[static_cast<std::size_t>(p - 1)];
            pt.To = 10 * c + p;
            pt.T = pt.To + 0.5;
            pt.Vo = c + p / 10.0;
            pt.V = pt.Vo + 0.25;
            pt.Wo = c / 10.0 + p / 100.0;
            pt.W = pt.Wo + 0.5;
            pt.P = {p + 0.125, p + 0.25, p + 0.375};
            pt.PP = 0.1 * c + 0.01 * p;
            pt.tMeasured = pt.vMeasured = pt.wMeasured = true;
            pt.pReadings = 3;
        }
    }
    return d;
}

} // namespace brenmo::zeb::test
