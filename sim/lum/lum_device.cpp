#include "sim/lum/lum_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/physics/rtd.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

// Holding registers.
constexpr std::uint16_t kTemperatureUse = 0x0007, kSensorType = 0x0008;
constexpr std::uint16_t pressureUse(int ch) { return static_cast<std::uint16_t>(0x0009 + ch - 1); }
constexpr std::uint16_t currentRange(int ch) { return static_cast<std::uint16_t>(0x000D + ch - 1); }
constexpr std::uint16_t kReset = 0x0015, kArchiveClear = 0x0016, kInitEeprom = 0x0017;
constexpr std::uint16_t kPeriod = 0x4004;
constexpr std::uint16_t kSerial = 0x8000, kQuartz = 0x8002, kClock = 0x8004, kVolumeReset = 0x8010;
constexpr std::uint16_t kReferenceOhm = 0xC000, kTMul = 0xC002, kTAdd = 0xC004, kPulseWeight = 0xC038;
constexpr std::uint16_t pMin(int ch) { return static_cast<std::uint16_t>(0xC014 + 2 * (ch - 1)); }
constexpr std::uint16_t pMax(int ch) { return static_cast<std::uint16_t>(0xC018 + 2 * (ch - 1)); }
constexpr std::uint16_t pMul(int ch) { return static_cast<std::uint16_t>(0xC056 + 2 * (ch - 1)); }
constexpr std::uint16_t pAdd(int ch) { return static_cast<std::uint16_t>(0xC05A + 2 * (ch - 1)); }
// Input registers.
constexpr std::uint16_t kMode = 0x0000, kMeasureFlag = 0x0001, kTemperatureFailure = 0x0002;
constexpr std::uint16_t pressureFailure(int ch) { return static_cast<std::uint16_t>(0x0003 + ch - 1); }
constexpr std::uint16_t kEepromReadErrors = 0x4003;
constexpr std::uint16_t kMeasureCount = 0x8000, kEepromTimeouts = 0x800C, kEepromWriteErrors = 0x800E;
constexpr std::uint16_t kPulseCount = 0x8010, kVolumeWhole = 0x8036;
constexpr std::uint16_t kResistance = 0xC000, kTemperature = 0xC002, kFrequency = 0xC018, kFlowRate = 0xC01A;
constexpr std::uint16_t kVolumeFraction = 0xC028;
constexpr std::uint16_t current(int ch) { return static_cast<std::uint16_t>(0xC006 + 2 * (ch - 1)); }
constexpr std::uint16_t pressure(int ch) { return static_cast<std::uint16_t>(0xC00A + 2 * (ch - 1)); }

constexpr std::uint16_t kFailed = 0x80;
constexpr double kBoardReferenceOhm = 500;
// A current more than this share of the span outside the range is a transducer fault.
constexpr double kCurrentTolerance = 0.01;

} // namespace

LumDevice::LumDevice(int address) : MeasuringDevice(address)
{
    setName("ЛУМ 82.01.05");
    RegisterBank& b = bank();
    b.define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x20, 0));
    b.set(Space::Holding, currentRange(1), 2);
    b.set(Space::Holding, currentRange(2), 2);
    b.define(Space::Holding, kPeriod, {4});
    b.define(Space::Holding, 0x8000, std::vector<std::uint16_t>(0x12, 0));
    setU32(b, Space::Holding, kQuartz, 3276800);
    b.define(Space::Holding, 0xC000, std::vector<std::uint16_t>(0x60, 0));
    setFloat(b, Space::Holding, kReferenceOhm, 500);
    setFloat(b, Space::Holding, kTMul, 1);
    setFloat(b, Space::Holding, kPulseWeight, 1000);
    for (int ch = 1; ch <= 2; ++ch) {
        setFloat(b, Space::Holding, pMax(ch), 1000);
        setFloat(b, Space::Holding, pMul(ch), 1);
    }
    b.define(Space::Input, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    b.define(Space::Input, kEepromReadErrors, {0});
    b.define(Space::Input, 0x8000, std::vector<std::uint16_t>(0x38, 0));
    b.define(Space::Input, 0xC000, std::vector<std::uint16_t>(0x2A, 0));
    setU32(b, Space::Holding, kClock, clock_.start(now()));
}

std::vector<PortGroup> LumDevice::inputs()
{
    return {{"rtd", 1, SignalKind::Resistance}, {"p", 2, SignalKind::Current}, {"v", 1, SignalKind::Frequency}};
}

std::uint8_t LumDevice::byteAt(std::uint16_t address) const
{
    return static_cast<std::uint8_t>(bank().get(Space::Holding, address) & 0xFF);
}

bool LumDevice::configureOwn(const std::vector<std::string>& w, std::string& error)
{
    if (w[0] == "serial")
        return setSerial(w[1], kSerial, error);
    if (auto done = service_.set(w, error))
        return *done;
    auto mode = parseInteger(w[1], 0, 255);
    if (!mode) {
        error = fmt::format("bad jumper setting \"{}\"", w[1]);
        return false;
    }
    bank().set(Space::Input, kMode, static_cast<std::uint16_t>(*mode));
    return true;
}

bool LumDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    static const char* const kOwn[] = {"serial", "clear-time", "eeprom-fault", "jumper"};
    if (w.size() == 2 && std::find(std::begin(kOwn), std::end(kOwn), w[0]) != std::end(kOwn))
        return configureOwn(w, error);
    return configureRegisters(d, error);
}

std::optional<std::string> LumDevice::control(const std::vector<std::string>& words)
{
    measure();
    if (!words.empty() && (words[0] == "jumper" || words[0] == "eeprom-fault" || words[0] == "clear-time")) {
        std::string error;
        if (words.size() != 2)
            return fmt::format("error usage: {} VALUE", words[0]);
        if (!configureOwn(words, error))
            return "error " + error;
        return std::string("ok");
    }
    return ModbusDevice::control(words);
}

void LumDevice::takeWrites(std::uint32_t start, std::uint32_t count)
{
    RegisterBank& b = bank();
    if (touches(start, count, kClock))
        clock_.set(u32At(b, Space::Holding, kClock), now());
    if (touches(start, count, kPeriod, 1)) {
        countBase_ = u32At(b, Space::Input, kMeasureCount);
        countSince_ = now();
    }
    if (touches(start, count, kVolumeReset)) {
        clearVolume();
        setU32(b, Space::Holding, kVolumeReset, 0);
    }
    if (touches(start, count, kReset, 1) && byteAt(kReset) != 0) {
        clearVolume();
        clearEepromCounters();
        b.set(Space::Holding, kReset, 0);
    }
    if (touches(start, count, kInitEeprom, 1) && byteAt(kInitEeprom) != 0) {
        if (service_.eepromFault)
            setU32(b, Space::Input, kEepromWriteErrors, u32At(b, Space::Input, kEepromWriteErrors) + 1);
        clearEepromCounters();
        b.set(Space::Holding, kInitEeprom, 0);
    }
    if (touches(start, count, kArchiveClear, 1) && byteAt(kArchiveClear) == 1)
        clearingUntil_ = now() + service_.clearSeconds;
}

void LumDevice::clearVolume()
{
    litres_ = 0;
    pulses_ = 0;
    setU32(bank(), Space::Input, kVolumeWhole, 0);
    setFloat(bank(), Space::Input, kVolumeFraction, 0);
    setU32(bank(), Space::Input, kPulseCount, 0);
}

// A failing EEPROM keeps what it counted.
void LumDevice::clearEepromCounters()
{
    if (service_.eepromFault)
        return;
    setU32(bank(), Space::Input, kEepromTimeouts, 0);
    setU32(bank(), Space::Input, kEepromWriteErrors, 0);
    bank().set(Space::Input, kEepromReadErrors, 0);
}

void LumDevice::measure()
{
    RegisterBank& b = bank();
    double t = now();
    setU32(b, Space::Holding, kClock, clock_.at(t));
    double period = std::max<int>(1, b.get(Space::Holding, kPeriod));
    auto counter = countBase_ + static_cast<std::uint32_t>(std::floor(std::max(0.0, t - countSince_) / period));
    setU32(b, Space::Input, kMeasureCount, counter);
    b.set(Space::Input, kMeasureFlag, static_cast<std::uint16_t>(counter & 0xFF));
    if (clearingUntil_ && t >= *clearingUntil_) {
        clearingUntil_.reset();
        b.set(Space::Holding, kArchiveClear, 0);
    }
    b.set(Space::Input, kTemperatureFailure, byteAt(kTemperatureUse) != 0 && !measureTemperature() ? kFailed : 0);
    for (int ch = 1; ch <= 2; ++ch)
        b.set(Space::Input, pressureFailure(ch), byteAt(pressureUse(ch)) != 0 && !measurePressure(ch) ? kFailed : 0);
    countPulses();
}

bool LumDevice::measureTemperature()
{
    RegisterBank& b = bank();
    SignalReading r = readInput("rtd1");
    if (r.state != SignalReading::State::Live)
        return false;
    double ohm = r.value * floatAt(b, Space::Holding, kReferenceOhm) / kBoardReferenceOhm;
    ohm = floatAt(b, Space::Holding, kTAdd) + floatAt(b, Space::Holding, kTMul) * ohm;
    setFloat(b, Space::Input, kResistance, static_cast<float>(ohm));
    static constexpr RtdCurve kCurves[] = {RtdCurve::Pt385, RtdCurve::Pt391, RtdCurve::Pt385, RtdCurve::Pt391};
    static constexpr double kNominal[] = {100, 100, 500, 500};
    std::uint8_t code = byteAt(kSensorType);
    if (code > 3)
        return false;
    std::optional<double> celsius = rtdTemperature(kCurves[code], ohm / kNominal[code]);
    if (!celsius)
        return false;
    setFloat(b, Space::Input, kTemperature, static_cast<float>(*celsius));
    return true;
}

bool LumDevice::measurePressure(int ch)
{
    RegisterBank& b = bank();
    SignalReading r = readInput(ch == 1 ? "p1" : "p2");
    if (r.state == SignalReading::State::Unwired)
        return false;
    double mA = r.state == SignalReading::State::Live ? r.value : 0.0; // an open loop carries none
    mA = floatAt(b, Space::Holding, pAdd(ch)) + floatAt(b, Space::Holding, pMul(ch)) * mA;
    setFloat(b, Space::Input, current(ch), static_cast<float>(mA));
    static constexpr double kLow[] = {0, 0, 4}, kHigh[] = {5, 20, 20};
    std::uint8_t range = byteAt(currentRange(ch));
    if (range > 2)
        return false;
    double span = kHigh[range] - kLow[range];
    if (!std::isfinite(mA) || mA < kLow[range] - kCurrentTolerance * span || mA > kHigh[range] + kCurrentTolerance * span)
        return false;
    double low = floatAt(b, Space::Holding, pMin(ch)), high = floatAt(b, Space::Holding, pMax(ch));
    setFloat(b, Space::Input, pressure(ch), static_cast<float>(low + (high - low) * (mA - kLow[range]) / span));
    return true;
}

// Pulses since the last look; the device has no flow switch, so a wired input always counts.
void LumDevice::countPulses()
{
    RegisterBank& b = bank();
    SignalReading r = readInput("v1");
    double weight = floatAt(b, Space::Holding, kPulseWeight);
    bool live = r.state == SignalReading::State::Live;
    setFloat(b, Space::Input, kFrequency, live ? static_cast<float>(r.value) : 0.f);
    setFloat(b, Space::Input, kFlowRate, live && weight > 0 ? static_cast<float>(r.value / (weight * 1000.0) * 3600.0) : 0.f);
    double pulses = pulseTally_.take(r);
    if (pulses <= 0 || !std::isfinite(weight) || weight <= 0)
        return;
    pulses_ += pulses;
    litres_ += pulses / weight;
    double m3 = litres_ / 1000.0;
    double whole = std::floor(m3 * (1 + 1e-9));
    setU32(b, Space::Input, kVolumeWhole, static_cast<std::uint32_t>(whole));
    setFloat(b, Space::Input, kVolumeFraction, static_cast<float>(std::max(0.0, m3 - whole)));
    setU32(b, Space::Input, kPulseCount, static_cast<std::uint32_t>(std::floor(pulses_ + 1e-6)));
}

} // namespace brenmo::sim
