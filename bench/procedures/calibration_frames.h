#pragma once
// What a verification procedure needs of the calibration frames. The procedure calibrates the
// temperature or pressure channels of the device before it verifies them; the frames that do
// the work (with their countdowns, readings and coefficient fits) live with the workspace, and
// the procedure reaches them only through these two interfaces. A procedure without a frame
// refuses to calibrate with a clear error.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace brenmo::zeb {

class TGRX;
class TGKX;
class TNORKBase;

// Everything the temperature frame is given before Calibrate. Modules and device are not owned;
// a module the bench lacks is nullptr.
struct TTemperatureCalibrationSetup {
    std::array<TGRX*, 3> grx{};  // GRX1 (channels 1-2), GRX2 (3-4), GRX3 (5-6)
    TNORKBase* device = nullptr;
    std::uint8_t sensor = 2;     // 1 Pt100, 2 Pt500
    std::uint8_t w100 = 4;
    int channelA = 1;
    int channelB = 1;
    std::uint8_t deviceID = 1;   // device family code of the procedure
    std::uint8_t targetGoal = 1; // 1 one channel, 2 a pair, 3 all channels
    // The frame's box "Проверка калибровки" (a check run after the fit); left as the operator
    // set it when not given.
    std::optional<bool> check;
};

struct TPressureCalibrationSetup {
    std::array<TGKX*, 2> gkx{};  // GKX1 (channels 1-3), GKX2 (4-6)
    TNORKBase* device = nullptr;
    std::uint8_t maxPressure = 7; // pressure-sensor range index
    std::uint8_t minCurrent = 0;  // 0 = 0 mA, 1 = 4 mA
    std::uint8_t maxCurrent = 1;  // 0 = 5 mA, 1 = 20 mA, 2 = 24 mA
    int channelA = 1;
    int channelB = 1;
    std::uint8_t deviceID = 1;
    std::uint8_t targetGoal = 1;
    std::optional<bool> check; // as in the temperature setup
};

// One point of the last run of a frame, as the frame shows it: the reference (the module's
// value), the device's value and the error.
struct TCalibrationPoint {
    double reference = 0;
    double device = 0;
    double error = 0;
};

// Calibrate runs on the main thread, pumps messages while it waits, leaves the new coefficients
// in the device and its model, and throws on failure or on the operator's stop. Stop may be
// called from an event handler while Calibrate waits.
class ITemperatureCalibrationFrame {
public:
    virtual ~ITemperatureCalibrationFrame() = default;
    // The name that prefixes the frame's [Times] keys (the 022 calculator switches it around the
    // calibration of its measuring board).
    virtual void SetDeviceName(const QString& name) = 0;
    virtual void Setup(const TTemperatureCalibrationSetup& setup) = 0;
    virtual void Calibrate() = 0;
    virtual void Stop() = 0;
    // POINT 0..2 of CHANNEL 1..6; zeros outside the table.
    virtual TCalibrationPoint Point(int channel, int point) const = 0;
    // After a calibration with the check run (the setup's `check`): whether that check found
    // CHANNEL within its limit at all three points. A frame without the check finds none.
    virtual bool CheckPogr(int /*channel*/) const { return false; }
};

// The temperature frame of the board checks whose report shows the check run's results per
// channel and point (points 0..2).
class ITemperatureCheckFrame : public ITemperatureCalibrationFrame {
public:
    virtual double GetZEBVal(int channel, int point) const = 0;
    virtual double GetNORSample(int channel, int point) const = 0;
    virtual double GetPogr(int channel, int point) const = 0;
};

class IPressureCalibrationFrame {
public:
    virtual ~IPressureCalibrationFrame() = default;
    virtual void SetDeviceName(const QString& name) = 0;
    virtual void Setup(const TPressureCalibrationSetup& setup) = 0;
    virtual void Calibrate() = 0;
    virtual void Stop() = 0;
    virtual TCalibrationPoint Point(int channel, int point) const = 0;
};

} // namespace brenmo::zeb
