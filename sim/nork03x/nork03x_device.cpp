/*
 * Simulates a heat meter of type 2 or 3, whose type settles the register layout and the sensor
 * codes. The type must therefore be known before buildMap runs, which the first register setting
 * or control command brings about. Each measure pass updates the clock and cycle count, then reads
 * the temperature of the channels that have it switched on, counts litres and adds heat, and
 * rebuilds the state word. takeWrites carries out the commands that arrive as register writes.
 * Totals live in doubles in the device, and the registers show rounded or split copies of them.
 */
#include "sim/nork03x/nork03x_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/nork03x/nork03x_map.h"
#include "sim/physics/rtd.h"
#include "sim/physics/water_if97.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

using namespace nork03x;

namespace {

// The resistor the board measures its inputs against; the stored reference value says what
// the board believes it to be, so a wrong stored value scales every reading.
constexpr double kBoardReferenceOhm = 500;
// The period register counts in these steps, so its default of 8 means a cycle of 32 seconds.
constexpr double kPeriodStepSeconds = 4;
constexpr int kArchiveRecords = 16;

// The measured resistance divided by nominalOhm is the ratio that rtdTemperature looks up on the
// curve.
struct Sensor {
    RtdCurve curve;
    double nominalOhm;
};

// The one-byte sensor code: type 2 knows only platinum 500 and 100 Ohm sensors, type 3 any
// platinum or copper sensor whose nominal resistance it keeps in a register of its own.
std::optional<Sensor> decodeSensor(int type, std::uint8_t code, double nominal)
{
    // Type 2 ignores the nominal value, as each code fixes both curve and resistance: code 2 is
    // Pt385 with 100 Ohm. Codes above 3 give no sensor for either type.
    if (type == 2) {
        static constexpr Sensor kType2[] = {{RtdCurve::Pt385, 500}, {RtdCurve::Pt391, 500}, {RtdCurve::Pt385, 100}, {RtdCurve::Pt391, 100}};
        return code < 4 ? std::optional<Sensor>(kType2[code]) : std::nullopt;
    }
    static constexpr RtdCurve kType3[] = {RtdCurve::Pt385, RtdCurve::Pt391, RtdCurve::Cu426, RtdCurve::Cu428};
    // The nominal resistance comes from a register a master can write and is later a divisor, so
    // zero, negative and non-finite values are turned away here.
    if (code >= 4 || !std::isfinite(nominal) || nominal <= 0)
        return std::nullopt;
    return Sensor{kType3[code], nominal};
}

} // namespace

std::vector<PortGroup> Nork03xDevice::inputs()
{
    // The prefixes must match the names built in measure, measureTemperature and countLitres, such
    // as "v1".
    return {{"rtd", kChannels, SignalKind::Resistance}, {"v", kChannels, SignalKind::Frequency}};
}

std::uint8_t Nork03xDevice::byteAt(std::uint16_t address) const
{
    // The high half is ignored, so a flag register holding 0x0100 reads as off.
    return static_cast<std::uint8_t>(bank().get(Space::Holding, address) & 0xFF);
}

void Nork03xDevice::buildMap()
{
    // Called ahead of each setting and control command; only the first call may fill the
    // registers, or later ones would undo what was set.
    if (built_)
        return;
    built_ = true;
    RegisterBank& b = bank();
    b.define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x40, 0));
    // This register, the nominal resistances and the longer float block exist for type 3 only,
    // which is why the type can't change once the map is built.
    if (type_ == 3)
        b.define(Space::Holding, kSummerColdWater, {0});
    b.set(Space::Holding, kPeriod, 8);
    b.set(Space::Holding, kHeatFormula, 1);
    b.define(Space::Holding, kMeasureCount, {0});
    b.define(Space::Holding, kSerial, std::vector<std::uint16_t>(0x16, 0));
    setU32(b, Space::Holding, kQuartz, 3276800);
    b.define(Space::Holding, 0xC000, std::vector<std::uint16_t>(type_ == 3 ? 0x60 : 0x5A, 0));
    for (int ch = 1; ch <= kChannels; ++ch) {
        setFloat(b, Space::Holding, contractPressure(ch), 2000);
        // Pulses per litre, since countLitres divides by it: at 1000 each pulse is one millilitre.
        setFloat(b, Space::Holding, pulseWeight(ch), 1000);
        if (type_ == 3)
            setFloat(b, Space::Holding, nominalOhm(ch), 500);
    }
    setFloat(b, Space::Holding, kColdWaterP, 2000);
    setFloat(b, Space::Holding, kReferenceOhm, 500);

    b.define(Space::Input, 0x0000, std::vector<std::uint16_t>(0x10, 0));
    b.define(Space::Input, kState, {0});
    b.define(Space::Input, 0x8000, std::vector<std::uint16_t>(0x38, 0));
    b.define(Space::Input, 0xC000, std::vector<std::uint16_t>(0x42, 0));

    countSince_ = now();
    setU32(b, Space::Holding, kClock, clock_.start(now()));
    buildArchives();
    if (name().empty())
        setName(type_ == 3 ? "НОРК-03x 63.01.03" : "НОРК-03x 63.01.01");
}

void Nork03xDevice::buildArchives()
{
    // The archives have to exist before fillArchives runs, because it assigns through the pointer
    // that archive(number) returns.
    for (int number : kArchives) {
        std::string error;
        ModbusDevice::configure(Directive{0, {"archive", std::to_string(number)}}, error);
    }
    fillArchives(false);
}

// A fresh archive holds a pattern a reader can check byte by byte (archive a, record i, byte
// j: 16 a + i + j); a cleared one reads as erased memory.
void Nork03xDevice::fillArchives(bool cleared)
{
    std::string fields = "fields=u8";
    // One u8 field per record byte. The string already holds the first, so the loop adds the rest.
    for (int i = 1; i < recordBytes(type_); ++i)
        fields += ",u8";
    for (int number : kArchives) {
        std::string error;
        DeviceArchive fresh;
        fresh.configure({fields}, error);
        for (int i = 0; i < kArchiveRecords; ++i) {
            std::vector<std::string> values;
            // For archive 2, record 3, byte 4 the value is 32 + 3 + 4 = 39; sums above 255 wrap to
            // their low byte.
            for (int j = 0; j < recordBytes(type_); ++j)
                values.push_back(std::to_string(cleared ? 0xFF : (number * 16 + i + j) & 0xFF));
            fresh.addRecord(values, error);
        }
        *archive(number) = std::move(fresh);
    }
}

// Expects exactly two words, the first already checked by the caller against its own list:
// whatever the earlier branches leave over is taken as the jumper setting.
bool Nork03xDevice::configureOwn(const std::vector<std::string>& w, std::string& error)
{
    if (w[0] == "serial")
        return setSerial(w[1], kSerial, error);
    if (auto done = service_.set(w, error))
        return *done;
    if (w[0] == "clock-offset") {
        auto seconds = parseInteger(w[1], -0x7FFFFFFFLL, 0x7FFFFFFFLL);
        if (!seconds) {
            error = fmt::format("bad clock offset \"{}\"", w[1]);
            return false;
        }
        // The clock runs on from wherever it stands, moved by the offset (a clock that gained
        // or lost time since it was set).
        setU32(bank(), Space::Holding, kClock, clock_.shift(*seconds));
        return true;
    }
    auto mode = parseInteger(w[1], 0, 0xFFFF);
    if (!mode) {
        error = fmt::format("bad jumper setting \"{}\"", w[1]);
        return false;
    }
    bank().set(Space::Input, kMode, static_cast<std::uint16_t>(*mode));
    return true;
}

bool Nork03xDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "type" && w.size() == 2) {
        // "name" and "archive" don't build the map, so a type may still follow them; after any
        // register setting it is too late.
        if (built_) {
            error = "type= comes before the device's other settings";
            return false;
        }
        if (w[1] != "2" && w[1] != "3") {
            error = fmt::format("bad 03x type \"{}\" (2 or 3)", w[1]);
            return false;
        }
        type_ = w[1] == "2" ? 2 : 3;
        return true;
    }
    if (w[0] == "name" || w[0] == "archive")
        return ModbusDevice::configure(d, error);
    buildMap();
    static const char* const kOwn[] = {"serial", "clear-time", "eeprom-fault", "jumper", "clock-offset"};
    if (w.size() == 2 && std::find(std::begin(kOwn), std::end(kOwn), w[0]) != std::end(kOwn))
        return configureOwn(w, error);
    return configureRegisters(d, error);
}

std::optional<std::string> Nork03xDevice::control(const std::vector<std::string>& words)
{
    buildMap();
    // Counts up to the present first, so a changed setting has no effect on what came before it.
    measure();
    if (!words.empty() && (words[0] == "jumper" || words[0] == "eeprom-fault" || words[0] == "clear-time"
                           || words[0] == "clock-offset")) {
        std::string error;
        if (words.size() != 2)
            return fmt::format("error usage: {} VALUE", words[0]);
        if (!configureOwn(words, error))
            return "error " + error;
        return std::string("ok");
    }
    return ModbusDevice::control(words);
}

void Nork03xDevice::takeWrites(std::uint32_t start, std::uint32_t count)
{
    RegisterBank& b = bank();
    if (touches(start, count, kClock))
        clock_.set(u32At(b, Space::Holding, kClock), now());
    // Writing either register starts a new stretch of counting from the count now shown. A new
    // period thus applies from here on and does not recompute the cycles already counted.
    if (touches(start, count, kPeriod, 1) || touches(start, count, kMeasureCount, 1)) {
        countBase_ = b.get(Space::Holding, kMeasureCount);
        countSince_ = now();
    }
    // Acts on any non-zero byte and then clears itself, so a block write that carries a zero here
    // does nothing.
    if (touches(start, count, kReset, 1) && byteAt(kReset) != 0) {
        clearAccumulated();
        b.set(Space::Holding, kReset, 0);
    }
    if (touches(start, count, kInitEeprom, 1) && byteAt(kInitEeprom) != 0) {
        initEeprom();
        b.set(Space::Holding, kInitEeprom, 0);
    }
    // The records are erased at once, but the register keeps its 1 until measure finds the clear
    // time over, so a master that polls it sees the clearing take time.
    if (touches(start, count, kArchiveClear, 1) && byteAt(kArchiveClear) == 1) {
        fillArchives(true);
        clearingUntil_ = now() + service_.clearSeconds;
    }
}

void Nork03xDevice::clearAccumulated()
{
    RegisterBank& b = bank();
    litres_ = {};
    heatGJ_ = {};
    pulses_ = 0;
    // The volume and heat registers are rewritten only when a channel counts something, so they
    // have to be zeroed here together with the totals.
    for (int ch = 1; ch <= kChannels; ++ch) {
        setU32(b, Space::Input, volume(ch), 0);
        setU32(b, Space::Input, heatWhole(ch), 0);
        setFloat(b, Space::Input, heatFraction(ch), 0);
    }
    setU32(b, Space::Input, kPulseCount, 0);
    // With an injected EEPROM fault the error counters survive the reset.
    if (!service_.eepromFault) {
        setU32(b, Space::Input, kEepromTimeouts, 0);
        setU32(b, Space::Input, kEepromWriteErrors, 0);
    }
}

// A sound EEPROM takes the defaults and its counters start again from zero; a failing one
// keeps what it counted and fails this write too.
void Nork03xDevice::initEeprom()
{
    RegisterBank& b = bank();
    if (service_.eepromFault) {
        setU32(b, Space::Input, kEepromWriteErrors, u32At(b, Space::Input, kEepromWriteErrors) + 1);
        return;
    }
    setU32(b, Space::Input, kEepromTimeouts, 0);
    setU32(b, Space::Input, kEepromWriteErrors, 0);
}

void Nork03xDevice::measure()
{
    RegisterBank& b = bank();
    double t = now();
    setU32(b, Space::Holding, kClock, clock_.at(t));
    // A period of 0 is taken as 1, which avoids dividing by zero. With the default 32 seconds, 100
    // seconds make floor(100 / 32) = 3 cycles.
    double period = std::max<int>(1, byteAt(kPeriod)) * kPeriodStepSeconds;
    auto cycles = static_cast<std::uint32_t>(std::floor(std::max(0.0, t - countSince_) / period));
    // The cast keeps 16 bits, so the count wraps from 65535 to 0.
    b.set(Space::Holding, kMeasureCount, static_cast<std::uint16_t>(countBase_ + cycles));
    if (clearingUntil_ && t >= *clearingUntil_) {
        clearingUntil_.reset();
        b.set(Space::Holding, kArchiveClear, 0);
    }

    // Built from zero on each pass, so a failure bit goes away as soon as its input recovers or
    // the channel is switched off.
    std::uint16_t state = 0;
    for (int ch = 1; ch <= kChannels; ++ch) {
        std::optional<double> celsius;
        if (byteAt(temperatureOn(ch)) != 0) {
            // An input that is not live, an unknown sensor code and a resistance the curve can't
            // convert all come back empty and set the same failure bit.
            celsius = measureTemperature(ch);
            if (!celsius)
                state |= temperatureFailed(ch);
        }
        bool flowOnNow = byteAt(flowOn(ch)) != 0;
        // Only the first flow channel reports a missing wire in the state word.
        if (ch == 1 && flowOnNow && readInput("v1").state == SignalReading::State::Unwired)
            state |= kFlow1Failed;
        double litres = countLitres(ch, flowOnNow);
        if (litres > 0 && usesInHeat(ch))
            addHeat(ch, litres, celsius);
    }
    b.set(Space::Input, kState, state);
    // One count for all channels together. The small addition keeps a sum such as 2.9999999, left
    // by rounding, from showing as 2.
    setU32(b, Space::Input, kPulseCount, static_cast<std::uint32_t>(std::floor(pulses_ + 1e-6)));
}

std::optional<double> Nork03xDevice::measureTemperature(int ch)
{
    RegisterBank& b = bank();
    SignalReading r = readInput(fmt::format("rtd{}", ch));
    if (r.state != SignalReading::State::Live)
        return std::nullopt;
    // A stored reference of 510 turns 550 Ohm into 550 x 510 / 500 = 561 Ohm.
    double ohm = r.value * floatAt(b, Space::Holding, kReferenceOhm) / kBoardReferenceOhm;
    // Stored before the sensor is decoded, so the resistance stays readable even when no
    // temperature can be worked out.
    setFloat(b, Space::Input, resistance(ch), static_cast<float>(ohm));
    double nominal = type_ == 3 ? floatAt(b, Space::Holding, nominalOhm(ch)) : 0.0;
    auto sensor = decodeSensor(type_, byteAt(sensorType(ch)), nominal);
    if (!sensor)
        return std::nullopt;
    std::optional<double> raw = rtdTemperature(sensor->curve, ohm / sensor->nominalOhm);
    if (!raw)
        return std::nullopt;
    // tMul is a percentage taken off the reading and tAdd an offset in degrees: 100 °C with 0.5
    // and 0.2 gives 0.2 + 0.995 x 100 = 99.7 °C.
    double celsius = floatAt(b, Space::Holding, tAdd(ch)) + (1 - floatAt(b, Space::Holding, tMul(ch)) / 100.0) * *raw;
    setFloat(b, Space::Input, temperature(ch), static_cast<float>(celsius));
    return celsius;
}

// Litres counted since the last cycle. The frequency follows the input whenever the channel is
// on; the tally follows the count while it is off, so enabling it later does not count what came
// before.
double Nork03xDevice::countLitres(int ch, bool on)
{
    RegisterBank& b = bank();
    SignalReading r = readInput(fmt::format("v{}", ch));
    setFloat(b, Space::Input, frequency(ch), on && r.state == SignalReading::State::Live ? static_cast<float>(r.value) : 0.f);
    double pulses = pulseTallies_[ch - 1].take(r);
    double weight = floatAt(b, Space::Holding, pulseWeight(ch));
    if (!on || pulses <= 0 || !std::isfinite(weight) || weight <= 0)
        return 0;
    // Reached only with the channel on and a usable weight, so other pulses are left out of the
    // common count as well.
    pulses_ += pulses;
    double litres = pulses / weight;
    litres_[ch - 1] += litres;
    // The register holds whole litres. Raising the total by a millionth before rounding down shows
    // 2.9999999 as 3, while litres_ keeps the exact sum.
    setU32(b, Space::Input, volume(ch), static_cast<std::uint32_t>(std::floor(litres_[ch - 1] * (1 + 1e-6))));
    return litres;
}

// The verification formula (the board's default) gives each channel the heat of its own flow at
// its own temperature, whatever its heat-use flags say: the bench's heat check turns those
// flags off. Without it the flags choose what a channel's heat uses.
bool Nork03xDevice::usesInHeat(int ch) const
{
    if (byteAt(kHeatFormula) != 0)
        return true;
    // Both flags are needed, since heat takes a flow and a temperature. Leaving one off stops the
    // heat but not the litres.
    return byteAt(flowInHeat(ch)) != 0 && byteAt(temperatureInHeat(ch)) != 0;
}

// The channel's heat over the cold water; without a measured temperature it counts nothing.
void Nork03xDevice::addHeat(int ch, double litres, std::optional<double> celsius)
{
    RegisterBank& b = bank();
    if (!celsius)
        return;
    double mpa = waterMPa(floatAt(b, Space::Holding, contractPressure(ch)));
    double t = waterCelsius(*celsius);
    double coldMPa = waterMPa(floatAt(b, Space::Holding, kColdWaterP) / kColdWaterHPaPerMPa);
    double coldT = waterCelsius(floatAt(b, Space::Holding, kColdWaterT));
    double tonnes = litres / 1000.0 * waterDensity(mpa, t) / 1000.0;
    // kJ/kg equals MJ per tonne, hence the division by 1000 for GJ. 500 litres at 980 kg/m³ are
    // 0.49 t, and 200 kJ/kg over the cold water makes 0.098 GJ.
    heatGJ_[ch - 1] += tonnes * (waterEnthalpy(mpa, t) - waterEnthalpy(coldMPa, coldT)) / 1000.0;
    // Heat is shown as whole MJ plus a fraction: 0.0123456 GJ becomes 12 and 0.3456. A negative
    // total shows as 0, as the unsigned register can't hold it, but heatGJ_ keeps it and later
    // heat has to make it up first.
    double mj = std::max(0.0, heatGJ_[ch - 1]) * 1000.0;
    double whole = std::floor(mj);
    setU32(b, Space::Input, heatWhole(ch), static_cast<std::uint32_t>(whole));
    setFloat(b, Space::Input, heatFraction(ch), static_cast<float>(mj - whole));
}

} // namespace brenmo::sim
