#pragma once
// What the older verification engine records at each point of a channel, the reference values
// it compares against, the errors, the verdicts and the texts the workspace shows. Channels
// are 1..6 (index 0 unused), points 0..2.
//
// A reference of zero or one that is no finite number (no module served the channel, a pulse
// weight of 0) cannot judge anything: the analysis refuses it with an error instead of letting
// an infinite or NaN error through, and an error that is no finite number never passes a limit.
//
// A run may end before every reading was taken (a fault, the operator's stop). A reading not
// taken is no zero: a point's mean and error come from the readings taken, a point nothing was
// measured at shows no values, and a channel is judged fit only once all its points are measured.

#include <QString>

#include <array>
#include <cstdint>

namespace brenmo::zeb {

inline constexpr int kPoverkaChannels = 6;
inline constexpr int kPoverkaPoints = 3;
inline constexpr int kMaxReadings = 20;

// Tolerances, %; an error of exactly the limit passes.
inline constexpr double kTemperatureLimit = 0.3;
inline constexpr double kVolumeLimit = 0.2;
inline constexpr double kPressureLimit = 0.5;
inline constexpr double kHeatLimit = 0.5;

// Enthalpy of the water the heat is counted from, kJ/kg: the 024 calculator counts from 1 °C,
// the others from 0 °C.
inline constexpr float kH0Nork24 = 4.394f;
inline constexpr float kH0Others = 0.187f;

struct TCorrections {
    double add = 0, mul = 0, quad = 0;
};

inline constexpr int kPressureReadings = 3;

struct TPointResult {
    std::array<double, kMaxReadings + 1> readings{}; // temperature readings 1..20
    double T = 0, To = 0, TP = 0;
    double V = 0, Vo = 0, VP = 0;
    std::array<double, kPressureReadings> P{}; // pressure readings 1..3
    double Po = 0, PP = 0;
    double W = 0, Wo = 0, WP = 0;
    // What was measured at the point: the temperature and pressure readings taken, and whether
    // the volume and the heat were.
    int tReadings = 0;
    int pReadings = 0;
    bool vMeasured = false;
    bool wMeasured = false;

    bool PressureMeasured() const { return pReadings == kPressureReadings; }
};

// A channel's verdict: fit, unfit, or not judged because a point of it was not measured.
enum class TVerdict { Fit, Unfit, NotTested };

struct TChannelResult {
    std::array<TPointResult, kPoverkaPoints> points{};
    TCorrections temperature;
    TCorrections pressure;
    bool bad = false;
};

// Verdict kinds, the step codes of the verifications they judge.
inline constexpr std::uint8_t kVerdictPressure = 6;
inline constexpr std::uint8_t kVerdictHeat = 7;

// True when |ERROR| <= LIMIT; false for an error that is no finite number.
bool WithinLimit(double error, double limit);

// "годен" / "не годен" / "не проверялся".
QString VerdictText(TVerdict verdict);

// The mean of the first TAKEN of the pressure READINGS (0 when none was taken).
double PressureMeanOf(const std::array<double, kPressureReadings>& readings, int taken);

// VALUE in fixed-point notation with DECIMALS decimals, as the screens show it (the locale's
// decimal separator).
QString FixedText(double value, int decimals);

// What the workspace shows of one channel at one point: temperatures and volumes with 2
// decimals, the pressure mean, its reference and error with 3; empty where nothing was measured.
struct TPointTexts {
    QString T, To, TP, V, Vo, VP;
    QString P, Po, PP;
};

// The corrections of one channel, 4 decimals each.
struct TCorrectionTexts {
    QString add, mul, quad;
};

class TPoverkaResults {
public:
    // Corrections, temperature, volume and the bad flag of FIRST..LAST, before the temperature,
    // flow and heat verifications; heat results are overwritten point by point.
    void ClearTemperatureSide(int first, int last);
    // Pressure corrections, readings, reference, error and the bad flag of FIRST..LAST.
    void ClearPressureSide(int first, int last);

    void SetReferenceTemperature(int channel, int point, double to);

    // One temperature reading (1..20) of the device: mean so far and its error.
    void AnalyzeTemperature(int channel, int point, int sample, double reading);
    // The volume of a pulse train of IMPULSES at weight KP (pulses per litre) against the
    // device's VOLUME; a positive DENSITY (kg/m³) first turns a device's mass into litres.
    void AnalyzeVolume(int channel, int point, int impulses, double kp, double volume, double density = 0);
    // One pressure reading (1..3) against the reference PO on a sensor range of PMAX. From the
    // third reading on, sets the bad flag and returns false when the error is inadmissible.
    bool AnalyzePressure(int channel, int point, int sample, double po, double reading, double pmax);
    // The heat reference of the point's volume reference at the point's reference temperature
    // and PRESSURE (the channel's contract pressure), from H0, against the device's HEAT.
    void AnalyzeHeat(int channel, int point, double pressure, float h0, double heat);

    // Kind 6 (pressure) or 7 (heat): unfit when a measured point is out of tolerance, else fit
    // when every point is measured, else not tested. Any other kind is unfit. A heat point counts
    // as measured with its temperature (a temperature verification is judged by this kind too);
    // its volume and heat are judged where they were measured.
    TVerdict Verdict(int channel, std::uint8_t kind) const;
    bool Fit(int channel, std::uint8_t kind) const { return Verdict(channel, kind) == TVerdict::Fit; }

    TChannelResult& Channel(int channel);
    const TChannelResult& Channel(int channel) const;
    TPointResult& Point(int channel, int point) { return Channel(channel).points.at(std::size_t(point)); }
    const TPointResult& Point(int channel, int point) const { return Channel(channel).points.at(std::size_t(point)); }
    // The mean of the pressure readings taken (0 before the first).
    double PressureMean(int channel, int point) const;

    TPointTexts PointTexts(int channel, int point) const;
    TCorrectionTexts TemperatureCorrectionTexts(int channel) const;
    TCorrectionTexts PressureCorrectionTexts(int channel) const;

private:
    std::array<TChannelResult, kPoverkaChannels + 1> channels_{};
};

} // namespace brenmo::zeb
