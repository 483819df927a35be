#pragma once
// The report request of the older verification engine. When a heat or pressure verification
// ends, the engine copies everything a report shows into a TPoverkaReportData on the main thread
// and hands it to its report sink; the report worker builds the spreadsheet from that copy on its
// own thread, so the next verification may clear and refill the engine's arrays meanwhile.

#include "bench/procedures/poverka_results.h"

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace brenmo::zeb {

enum class TPoverkaReportKind : std::uint8_t { Warm, Pressure };

// Results of one channel at one point (points 0, 1, 2; see the engine for their meaning).
struct TReportPoint {
    double To = 0, T = 0, TP = 0;       // reference and measured temperature, error %
    double Vo = 0, V = 0, VP = 0;       // reference and measured volume, error %
    double Wo = 0, W = 0, WP = 0;       // reference and measured heat, error %
    double Po = 0;                      // reference pressure
    std::array<double, 3> P{};          // the three pressure readings
    double PP = 0;                      // reduced pressure error, % of the range
    // What was measured (see TPointResult): the report shows nothing of the rest.
    bool tMeasured = false, vMeasured = false, wMeasured = false;
    int pReadings = 0;
};

struct TReportCorrections {
    double add = 0, mul = 0, quad = 0;
};

struct TReportChannel {
    // Whether this run verified the channel (inside the channel range, not skipped). A channel
    // not tested is reported with empty values and the verdict "не проверялся".
    bool tested = false;
    // The channel's verdict of the report's kind at the time of the request.
    TVerdict verdict = TVerdict::NotTested;
    std::array<TReportPoint, 3> points{};
    TReportCorrections temperature;
    TReportCorrections pressure;
};

struct TPoverkaReportData {
    TPoverkaReportKind kind = TPoverkaReportKind::Warm;
    std::uint8_t versionID = 0;    // device type
    std::uint8_t deviceID = 0;     // device family code
    QString deviceName;
    QString zavodNumber;           // serial as entered or read; may be empty
    QString workPlace;
    QString poveritel;
    QString poverkaType;
    QString placeNumber;           // [Settings] PlaceNumber of the bench ini, empty when missing
    int impulseCount = 0;
    std::uint8_t maxPressure = 0;  // pressure-sensor range index
    std::uint8_t minCurrent = 0;
    std::uint8_t maxCurrent = 0;
    QString reportDir;             // month folder, created by the engine
    QDate date;                    // the day of the request
    std::array<TReportChannel, 7> channels{}; // index 1..6; 0 unused
};

// Attached to an engine by the report worker. RequestReport is called on the main thread and
// must not block: the worker queues the copy and returns.
class IPoverkaReportSink {
public:
    virtual ~IPoverkaReportSink() = default;
    virtual void RequestReport(TPoverkaReportData data) = 0;
};

} // namespace brenmo::zeb
