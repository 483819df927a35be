/*
 * Keeps the verification results per channel and point and judges them against the limits. The
 * Analyze methods turn raw readings into a mean or converted value and a percentage error, and
 * note what was measured; Verdict and the text methods rely on those notes, so a cleared zero is
 * not mistaken for a result. For a point, the reference temperature must be set before
 * AnalyzeTemperature, and both it and AnalyzeVolume must precede AnalyzeHeat, which builds its
 * reference from To and Vo.
 */
#include "bench/procedures/poverka_results.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/core/text_routines.h"
#include "bench/core/water_properties.h"

#include <algorithm>
#include <cmath>

namespace brenmo::zeb {

namespace {

// A reference that cannot divide: zero, or no finite number.
bool UnusableReference(double value)
{
    // NaN compares unequal to zero, so it needs the second test; negative references are accepted.
    return value == 0 || !std::isfinite(value);
}

} // namespace

bool WithinLimit(double error, double limit)
{
    // The limit is inclusive on both sides: with a limit of 2, errors of 2 and -2 pass, while NaN
    // and infinity do not.
    return std::isfinite(error) && std::fabs(error) <= limit;
}

QString VerdictText(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Fit: return QStringLiteral("годен");
    case TVerdict::Unfit: return QStringLiteral("не годен");
    case TVerdict::NotTested: break;
    }
    return QStringLiteral("не проверялся");
}

QString FixedText(double value, int decimals)
{
    return FloatToStrFixed(value, decimals);
}

TChannelResult& TPoverkaResults::Channel(int channel)
{
    // Channels count from 1 and index the array directly, so element 0 is never handed out.
    if (channel < 1 || channel > kPoverkaChannels)
        LastErr.RaiseFmt("TPoverka - wrong channel {}", channel);
    return channels_[std::size_t(channel)];
}

const TChannelResult& TPoverkaResults::Channel(int channel) const
{
    // The cast only shares the range check; the other overload changes nothing itself.
    return const_cast<TPoverkaResults*>(this)->Channel(channel);
}

void TPoverkaResults::ClearTemperatureSide(int first, int last)
{
    for (int c = first; c <= last; ++c) {
        TChannelResult& ch = Channel(c);
        ch.temperature = {};
        // The flag is shared with the pressure side, so clearing either side resets it for both.
        ch.bad = false;
        for (TPointResult& p : ch.points) {
            p.To = p.T = p.TP = 0;
            p.Vo = p.V = p.VP = 0;
            // The readings array keeps its old contents; the zero count alone marks them as not
            // taken.
            p.tReadings = 0;
            p.vMeasured = false;
            // The heat values stay until overwritten, but none of them is of this run.
            p.wMeasured = false;
        }
    }
}

void TPoverkaResults::ClearPressureSide(int first, int last)
{
    for (int c = first; c <= last; ++c) {
        TChannelResult& ch = Channel(c);
        ch.pressure = {};
        ch.bad = false;
        for (TPointResult& p : ch.points) {
            p.Po = p.PP = 0;
            p.P = {};
            p.pReadings = 0;
        }
    }
}

void TPoverkaResults::SetReferenceTemperature(int channel, int point, double to)
{
    // The value is not checked here but when a reading is analysed. ClearTemperatureSide zeroes
    // it, so it has to be set again after a clear.
    Point(channel, point).To = to;
}

void TPoverkaResults::AnalyzeTemperature(int channel, int point, int sample, double reading)
{
    if (sample < 1 || sample > kMaxReadings)
        LastErr.RaiseFmt("TPoverka.FAnalazeTemerature - wrong sample {}", sample);
    TPointResult& p = Point(channel, point);
    // Without a reference the error would be infinite or NaN and pass every limit.
    if (UnusableReference(p.To))
        LastErr.RaiseFmt("Нет эталонной температуры в {} канале", channel);
    // Samples must arrive as 1, 2, 3 and so on: the mean covers slots 1 to sample, and a skipped
    // slot would add whatever it last held.
    p.readings[std::size_t(sample)] = reading;
    p.tReadings = sample;
    double sum = 0;
    for (int i = 1; i <= sample; ++i)
        sum += p.readings[std::size_t(i)];
    p.T = sum / sample;
    // The error is relative to the reference: readings 70.6 and 70.8 give a mean of 70.7, which
    // against To = 70 is 1 %.
    p.TP = (p.T / p.To - 1) * 100;
    DebugOutFmt("TPoverka.FAnalazeTemerature - канал: {}, pp: {}", channel, point);
    DebugOutFmt("TPoverka.FAnalazeTemerature - FTo: {:.15g}", p.To);
    DebugOutFmt("TPoverka.FAnalazeTemerature - FT : {:.15g}", p.T);
    DebugOutFmt("TPoverka.FAnalazeTemerature - FTP: {:.15g}", p.TP);
}

void TPoverkaResults::AnalyzeVolume(int channel, int point, int impulses, double kp, double volume, double density)
{
    TPointResult& p = Point(channel, point);
    // With 500 impulses and kp = 0.5 the reference is 500 / 500 = 1. Zero impulses or a zero kp
    // end in zero, infinity or NaN, which the next check refuses.
    p.Vo = impulses / (kp * 1000);
    if (UnusableReference(p.Vo))
        LastErr.RaiseFmt("Нет эталонного объема в {} канале", channel);
    // A positive density converts the reading: 0.98 at density 980 becomes 1. Zero or less means
    // the reading is already a volume.
    p.V = density > 0 ? volume / density * 1000 : volume;
    p.VP = (p.V / p.Vo - 1) * 100;
    p.vMeasured = true;
    DebugOutFmt("TPoverka.FAnalazeConsumption - канал: {}, pp: {}", channel, point);
    DebugOutFmt("TPoverka.FAnalazeConsumption - FVo: {:.15g}", p.Vo);
    DebugOutFmt("TPoverka.FAnalazeConsumption - FV : {:.15g}", p.V);
    DebugOutFmt("TPoverka.FAnalazeConsumption - FVP: {:.15g}", p.VP);
}

bool TPoverkaResults::AnalyzePressure(int channel, int point, int sample, double po, double reading, double pmax)
{
    if (sample < 1 || sample > kPressureReadings)
        LastErr.RaiseFmt("TPoverka.FAnalazePressure - wrong sample {}", sample);
    if (UnusableReference(pmax))
        LastErr.RaiseFmt("Нет диапазона давления в {} канале", channel);
    TPointResult& p = Point(channel, point);
    p.Po = po;
    p.P[std::size_t(sample - 1)] = reading;
    // The count must be stored before PressureMean is called, because the mean covers just that
    // many readings.
    p.pReadings = sample;
    const double mean = PressureMean(channel, point);
    // The error is taken against the range, not against po, so po may be zero: po = 0.8, mean
    // 0.808 and pmax = 1.6 give 0.5 %.
    p.PP = (mean - po) * 100 / pmax;
    // Until the series is complete, true means only that nothing has been judged yet.
    if (sample < kPressureReadings)
        return true;
    DebugOutFmt("TPoverka.FAnalazePressure - канал: {}, pp: {}", channel, point);
    DebugOutFmt("TPoverka.FAnalazePressure - Pmax: {:.15g}", pmax);
    DebugOutFmt("TPoverka.FAnalazePressure - P1: {:.15g}", p.P[0]);
    DebugOutFmt("TPoverka.FAnalazePressure - P2: {:.15g}", p.P[1]);
    DebugOutFmt("TPoverka.FAnalazePressure - P3: {:.15g}", p.P[2]);
    DebugOutFmt("TPoverka.FAnalazePressure - mid: {:.15g}", mean);
    DebugOutFmt("TPoverka.FAnalazePressure - FPP: {:.15g}", p.PP);
    const bool admissible = WithinLimit(p.PP, kPressureLimit);
    // This holds the outcome of the latest judged point and is not accumulated; Verdict ignores it
    // and goes through the points again.
    Channel(channel).bad = !admissible;
    return admissible;
}

void TPoverkaResults::AnalyzeHeat(int channel, int point, double pressure, float h0, double heat)
{
    TPointResult& p = Point(channel, point);
    // The reference heat uses the reference temperature, not the measured one, so a temperature
    // error also shows in WP.
    const float h = CalcEnthalpy(float(p.To), float(pressure));
    const float rho = CalcDensity(float(p.To), float(pressure));
    const float k = rho * (h - h0);
    // With rho = 980, h - h0 = 200 and Vo = 1, k is 196000 and Wo is 0.196; a measured 0.19796 is
    // then 1 % high. A Vo still at zero, or h equal to h0, leaves no reference and is refused.
    p.Wo = double(k) * p.Vo / 1000000;
    if (UnusableReference(p.Wo))
        LastErr.RaiseFmt("Нет эталонного значения тепла в {} канале", channel);
    p.W = heat;
    p.WP = (p.W / p.Wo - 1) * 100;
    p.wMeasured = true;
    Channel(channel).bad = !WithinLimit(p.WP, kHeatLimit);
    DebugOutFmt("TPoverka.AnalazeWarm - канал: {}, tp: {}", channel, point);
    DebugOutFmt("TPoverka.AnalazeWarm - FTo: {:.15g}, FT: {:.15g}", p.To, p.T);
    DebugOutFmt("TPoverka.AnalazeWarm - ent: {:.15g},  den: {:.15g}", h, rho);
    DebugOutFmt("TPoverka.AnalazeWarm - k: {:.15g}", k);
    DebugOutFmt("TPoverka.AnalazeWarm - FWo: {:.15g}", p.Wo);
    DebugOutFmt("TPoverka.AnalazeWarm -  FW: {:.15g}", p.W);
    DebugOutFmt("TPoverka.AnalazeWarm - FWP: {:.15g}", p.WP);
    DebugOutFmt("TPoverka.AnalazeWarm - ent(t={:.15g},p={:.15g})= {:.15g},  den= {:.15g}", p.To, pressure, h, rho);
}

TVerdict TPoverkaResults::Verdict(int channel, std::uint8_t kind) const
{
    if (kind != kVerdictPressure && kind != kVerdictHeat)
        return TVerdict::Unfit;
    // One measured point outside its limits makes the channel unfit even when others are missing.
    // If the measured points all fit but one is missing, the verdict is NotTested.
    bool allMeasured = true;
    for (const TPointResult& p : Channel(channel).points) {
        const bool measured = kind == kVerdictPressure ? p.PressureMeasured() : p.tReadings > 0;
        if (!measured) {
            allMeasured = false;
            continue;
        }
        // Volume and heat count only where measured, so a run with temperatures alone can still be
        // fit.
        const bool fit = kind == kVerdictPressure
                             ? WithinLimit(p.PP, kPressureLimit)
                             : WithinLimit(p.TP, kTemperatureLimit) && (!p.vMeasured || WithinLimit(p.VP, kVolumeLimit))
                                   && (!p.wMeasured || WithinLimit(p.WP, kHeatLimit));
        if (!fit)
            return TVerdict::Unfit;
    }
    return allMeasured ? TVerdict::Fit : TVerdict::NotTested;
}

double PressureMeanOf(const std::array<double, kPressureReadings>& readings, int taken)
{
    if (taken <= 0)
        return 0;
    double sum = 0;
    for (int i = 0; i < taken && i < kPressureReadings; ++i)
        sum += readings[std::size_t(i)];
    // The divisor is capped like the loop, so a count above the array size neither reads past the
    // end nor lowers the mean.
    return sum / std::min(taken, kPressureReadings);
}

double TPoverkaResults::PressureMean(int channel, int point) const
{
    const TPointResult& p = Point(channel, point);
    return PressureMeanOf(p.P, p.pReadings);
}

TPointTexts TPoverkaResults::PointTexts(int channel, int point) const
{
    const TPointResult& p = Point(channel, point);
    TPointTexts t;
    // Groups without a measurement keep their default texts instead of showing zeros. Pressure
    // appears from the first reading on, before the series is judged.
    if (p.tReadings > 0) {
        t.T = FixedText(p.T, 2);
        t.To = FixedText(p.To, 2);
        t.TP = FixedText(p.TP, 2);
    }
    if (p.vMeasured) {
        t.V = FixedText(p.V, 2);
        t.Vo = FixedText(p.Vo, 2);
        t.VP = FixedText(p.VP, 2);
    }
    if (p.pReadings > 0) {
        t.P = FixedText(PressureMean(channel, point), 3);
        t.Po = FixedText(p.Po, 3);
        t.PP = FixedText(p.PP, 3);
    }
    return t;
}

static TCorrectionTexts CorrectionTexts(const TCorrections& c)
{
    // The texts are filled by position, so the order here must match the member order of
    // TCorrectionTexts.
    return {FixedText(c.add, 4), FixedText(c.mul, 4), FixedText(c.quad, 4)};
}

TCorrectionTexts TPoverkaResults::TemperatureCorrectionTexts(int channel) const
{
    return CorrectionTexts(Channel(channel).temperature);
}

TCorrectionTexts TPoverkaResults::PressureCorrectionTexts(int channel) const
{
    return CorrectionTexts(Channel(channel).pressure);
}

} // namespace brenmo::zeb
