/*
 * Simulates a six-channel heat calculator board that shows its settings and results in a register
 * bank. buildMap lays the bank out once, so configure (except for a name) and control call it
 * before touching registers. Each measure pass takes a channel's temperature, pressure and volume
 * in turn, and turns new volume into heat when the temperature is known. Channel settings are read
 * from the holding registers on each pass, so a written value counts from the next one. Running
 * totals are kept as doubles beside the bank, and takeWrites handles the few registers that act
 * when written.
 */
#include "sim/nork024/nork024s_device.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/physics/rtd.h"
#include "sim/physics/water_if97.h"
#include "sim/register_values.h"
#include "sim/register_words.h"

namespace brenmo::sim {

namespace {

constexpr int kChannels = 6;

// Holding registers.
constexpr std::uint16_t kClock = 0x8000, kPrimarySerial = 0x8006, kSerial = 0x8022;
constexpr std::uint16_t kPiCommand = 0x0041, kVerifyMode = 0x00C3, kCommand = 0x00C4;
constexpr std::uint16_t sensorType(int c) { return static_cast<std::uint16_t>(0x00D9 + 3 * (c - 1)); }
// Range and Pmax sit side by side with a stride of 3, so channel 2 has its range at 0x00C9 and its
// Pmax at 0x00CA.
constexpr std::uint16_t currentRange(int c) { return static_cast<std::uint16_t>(0x00C6 + 3 * (c - 1)); }
constexpr std::uint16_t pmax(int c) { return static_cast<std::uint16_t>(0x00C7 + 3 * (c - 1)); }
// A channel's four floats fill its stride of 8 registers exactly. Channel 6 ends at 0xC097, right
// before pQuad(1) at 0xC098, so a wider stride would run into the current coefficients.
constexpr std::uint16_t referenceOhm(int c) { return static_cast<std::uint16_t>(0xC068 + 8 * (c - 1)); }
constexpr std::uint16_t tQuad(int c) { return static_cast<std::uint16_t>(0xC06A + 8 * (c - 1)); }
constexpr std::uint16_t tMul(int c) { return static_cast<std::uint16_t>(0xC06C + 8 * (c - 1)); }
constexpr std::uint16_t tAdd(int c) { return static_cast<std::uint16_t>(0xC06E + 8 * (c - 1)); }
constexpr std::uint16_t pQuad(int c) { return static_cast<std::uint16_t>(0xC098 + 6 * (c - 1)); }
constexpr std::uint16_t pMul(int c) { return static_cast<std::uint16_t>(0xC09A + 6 * (c - 1)); }
constexpr std::uint16_t pAdd(int c) { return static_cast<std::uint16_t>(0xC09C + 6 * (c - 1)); }
constexpr std::uint16_t pulseWeight(int c) { return static_cast<std::uint16_t>(0xC266 + 2 * (c - 1)); } // m³/pulse
constexpr std::uint16_t kColdWaterT = 0xC278, kColdWaterP = 0xC27A;
constexpr std::uint16_t contractT(int c) { return static_cast<std::uint16_t>(0xC27C + 2 * (c - 1)); }
constexpr std::uint16_t contractP(int c) { return static_cast<std::uint16_t>(0xC288 + 2 * (c - 1)); }

// Input registers.
constexpr std::uint16_t kPiErrors = 0x0016, kMode = 0x0044;
constexpr std::uint16_t resistanceState(int c) { return static_cast<std::uint16_t>(0x0017 + (c - 1)); }
constexpr std::uint16_t currentState(int c) { return static_cast<std::uint16_t>(0x001D + (c - 1)); }
constexpr std::uint16_t pulseState(int c) { return static_cast<std::uint16_t>(0x0024 + (c - 1)); }
constexpr std::uint16_t inputFloat(std::uint16_t first, int c) { return static_cast<std::uint16_t>(first + 2 * (c - 1)); }
constexpr std::uint16_t kResistance = 0xC012, kCurrent = 0xC01E, kPressure = 0xC03C, kTemperature = 0xC048;
constexpr std::uint16_t kVolume = 0xC090, kHeat = 0xC0A2;
constexpr std::uint8_t kOpen = 1, kOutOfRange = 2;

// The water the board counts heat from while it is in its verification mode (kJ/kg).
constexpr double kVerificationBaseEnthalpy = 4.394;
// The pressures the water properties are known for (MPa).
constexpr double kMaxWaterMPa = 100;

constexpr std::uint8_t kDefaults = 1, kReset = 2, kStart = 4, kStop = 0;

// A current this share of the span outside the range is a transducer fault.
constexpr double kCurrentTolerance = 0.01;

// In MPa, indexed by the Pmax register minus 1: a register value of 7 picks entry 6, which is 1
// MPa.
constexpr std::array<double, 13> kUpperPressure{0.1, 0.16, 0.25, 0.4, 0.6, 0.63, 1, 1.6, 2.5, 4, 6, 6.3, 10};

} // namespace

std::vector<PortGroup> Nork024sDevice::inputs()
{
    // The measuring methods build their input names from these prefixes and a channel number
    // counted from 1, such as "rtd3", so the two must change together.
    return {{"rtd", kChannels, SignalKind::Resistance}, {"v", kChannels, SignalKind::Frequency}, {"p", kChannels, SignalKind::Current}};
}

void Nork024sDevice::buildMap()
{
    // A second run would put zeros and defaults over registers that the bench file or a master has
    // already written.
    if (built_)
        return;
    built_ = true;
    bank().define(Space::Holding, 0x0000, std::vector<std::uint16_t>(0x201, 0));
    bank().define(Space::Holding, 0x4000, std::vector<std::uint16_t>(0x40, 0));
    // The sizes are the last address used, plus 2 for the registers of its float or 32-bit number,
    // less the start. Here that is 0x8022 + 2 - 0x8000 = 0x24 registers.
    bank().define(Space::Holding, kClock, std::vector<std::uint16_t>(kSerial + 2 - kClock, 0));
    bank().define(Space::Holding, 0xC000, std::vector<std::uint16_t>(contractP(kChannels) + 2 - 0xC000, 0));
    bank().define(Space::Input, 0x0000, std::vector<std::uint16_t>(kMode + 1, 0));
    bank().define(Space::Input, kResistance, std::vector<std::uint16_t>(inputFloat(0xC0A2, kChannels) + 2 - kResistance, 0));
    // Shows 1 until a write to kPiCommand has been followed by the delay; without that write no
    // settling time is set and the 1 stays.
    bank().set(Space::Input, kPiErrors, 1);
    bank().set(Space::Input, kMode, 3);
    setFactoryState();
    setU32(bank(), Space::Holding, kClock, clock_.start(now()));
    // A name given earlier in the bench file is kept.
    if (name().empty())
        setName("НОРК-024 76.30.01");
}

// A board fresh from the factory: neutral coefficients, the nominal reference resistance and
// the default settings.
void Nork024sDevice::setFactoryState()
{
    for (int c = 1; c <= kChannels; ++c) {
        setFloat(bank(), Space::Holding, referenceOhm(c), static_cast<float>(kNominalReferenceOhm));
        for (std::uint16_t a : {tQuad(c), tMul(c), tAdd(c), pQuad(c), pMul(c), pAdd(c)})
            setFloat(bank(), Space::Holding, a, 0);
    }
    setDefaults();
}

// The settings "Инициализация по умолчанию" restores. The board's calibration (coefficients and
// reference resistances) is no setting: it stays, as the verification mode that follows a
// calibration starts with this command.
void Nork024sDevice::setDefaults()
{
    bank().set(Space::Holding, 0x400D, 8); // accumulation interval
    for (int c = 1; c <= kChannels; ++c) {
        // Code 2 is a 500 Ohm sensor on the Pt385 curve and range 1 is 4-20 mA, as
        // measureTemperature and measurePressure decode them.
        bank().set(Space::Holding, sensorType(c), 2);
        bank().set(Space::Holding, currentRange(c), 1);
        bank().set(Space::Holding, pmax(c), 7); // 1 MPa
        setFloat(bank(), Space::Holding, pulseWeight(c), 0.001f);
        setFloat(bank(), Space::Holding, contractP(c), 5000);
    }
    setFloat(bank(), Space::Holding, kColdWaterP, 2000);
}

std::optional<bool> Nork024sDevice::set(const std::vector<std::string>& w, std::string& error)
{
    if (w.size() != 2 && !(w[0] == "reference" && w.size() == 3))
        return std::nullopt;
    // The serial may use all 32 bits, the other two are bytes. A new pi-fault does not touch the
    // error register here: measure copies it there when the converter next settles.
    if (w[0] == "serial" || w[0] == "mode" || w[0] == "pi-fault") {
        auto v = parseInteger(w[1], 0, w[0] == "serial" ? 0xFFFFFFFFLL : 255);
        if (!v) {
            error = fmt::format("bad {} \"{}\"", w[0], w[1]);
            return false;
        }
        if (w[0] == "serial")
            setU32(bank(), Space::Holding, kSerial, static_cast<std::uint32_t>(*v));
        else if (w[0] == "mode")
            bank().set(Space::Input, kMode, static_cast<std::uint16_t>(*v));
        else
            piFault_ = static_cast<std::uint8_t>(*v);
        return true;
    }
    if (w[0] == "pi-delay" || w[0] == "reference") {
        // pi-delay has no channel, so a dummy 0 stands in to pass the shared check below. A delay
        // of 0 is accepted, but a reference of 0 is refused because measureTemperature divides by
        // it.
        auto channel = w[0] == "reference" ? parseInteger(w[1], 1, kChannels) : std::optional<long long>(0);
        auto v = parseReal(w.back());
        if (!channel || !v || !std::isfinite(*v) || *v < 0 || (w[0] == "reference" && *v == 0)) {
            error = w[0] == "reference" ? "usage: reference CHANNEL(1-6) OHM" : fmt::format("bad PI delay \"{}\"", w[1]);
            return false;
        }
        (w[0] == "reference" ? trueReferenceOhm_[*channel - 1] : piDelay_) = *v;
        return true;
    }
    return std::nullopt;
}

bool Nork024sDevice::configure(const Directive& d, std::string& error)
{
    // The name goes straight to the base class and needs no registers. Other directives are tried
    // as the board's own words first and fall through to plain register settings when set does not
    // know them.
    if (d.words[0] == "name")
        return ModbusDevice::configure(d, error);
    buildMap();
    if (auto done = set(d.words, error))
        return *done;
    return configureRegisters(d, error);
}

std::optional<std::string> Nork024sDevice::control(const std::vector<std::string>& w)
{
    buildMap();
    // Brings the clock, readings and totals up to the present, so pulses that came before a change
    // are counted under the old settings.
    measure();
    if (!w.empty() && (w[0] == "reference" || w[0] == "mode" || w[0] == "pi-delay" || w[0] == "pi-fault")) {
        std::string error;
        // A two-word "reference" asks for a channel's value, so it must not reach set. In the
        // other cases a second word is a new value, and an empty result from set, as with too many
        // words, turns into the usage error.
        if (w.size() > 1 && !(w[0] == "reference" && w.size() == 2) && !set(w, error).value_or(false))
            return "error " + (error.empty() ? fmt::format("usage: {} DEV [VALUE]", w[0]) : error);
        if (w[0] == "reference")
            return w.size() < 2 || !parseInteger(w[1], 1, kChannels)
                       ? std::string("error usage: reference DEV CHANNEL(1-6) [OHM]")
                       : fmt::format("ok true={}", trueReferenceOhm_[*parseInteger(w[1], 1, kChannels) - 1]);
        if (w[0] == "mode")
            return fmt::format("ok {}", bank().get(Space::Input, kMode));
        return w[0] == "pi-delay" ? fmt::format("ok {}", piDelay_) : fmt::format("ok {}", piFault_);
    }
    auto reply = ModbusDevice::control(w);
    // Readings are worked out again after a successful "set", so the registers already agree with
    // the new value when the reply goes out.
    if (!w.empty() && w[0] == "set" && reply && reply->rfind("ok", 0) == 0)
        measure();
    return reply;
}

void Nork024sDevice::takeWrites(std::uint32_t start, std::uint32_t count)
{
    // The clock must be taken over before a command runs: command calls measure, which writes the
    // running clock back into these registers and would wipe out the time just written.
    if (touches(start, count, kClock))
        clock_.set(u32At(bank(), Space::Holding, kClock), now());
    if (touches(start, count, kPiCommand, 1)) {
        bank().set(Space::Input, kPiErrors, 1); // the converter starts over
        piSettlesAt_ = now() + piDelay_;
    }
    // The code is read back from the bank, which already holds the write. Zero is a command too
    // (stop), so a block write that spans this register with a zero in it stops the counting.
    if (touches(start, count, kCommand, 1))
        command(static_cast<std::uint8_t>(bank().get(Space::Holding, kCommand) & 0xFF));
}

void Nork024sDevice::command(std::uint8_t code)
{
    measure(); // what came before the command is counted as before
    switch (code) {
    case kDefaults: setDefaults(); break;
    case kReset:
        volume_.fill(0);
        heat_.fill(0);
        // The registers are cleared along with the totals because countVolume and countHeat
        // rewrite them only when something new is counted; the old figures would otherwise stay on
        // show.
        for (int c = 1; c <= kChannels; ++c) {
            setFloat(bank(), Space::Input, inputFloat(kVolume, c), 0);
            setFloat(bank(), Space::Input, inputFloat(kHeat, c), 0);
        }
        break;
    case kStart: counting_ = true; break;
    case kStop: counting_ = false; break;
    default: break;
    }
}

void Nork024sDevice::measure()
{
    double t = now();
    setU32(bank(), Space::Holding, kClock, clock_.at(t));
    // Resetting the time makes this happen once per start-over, so a fault injected later shows
    // only after the next write to kPiCommand.
    if (piSettlesAt_ && t >= *piSettlesAt_) {
        piSettlesAt_.reset();
        bank().set(Space::Input, kPiErrors, piFault_);
    }
    for (int c = 1; c <= kChannels; ++c) {
        // The temperature comes first because heat needs it. The volume is counted even without
        // one, and that water then adds no heat. The measured pressure plays no part in heat,
        // which uses the contract pressure.
        std::optional<double> celsius = measureTemperature(c);
        measurePressure(c);
        double cubicMetres = countVolume(c);
        if (cubicMetres > 0 && celsius)
            countHeat(c, cubicMetres, *celsius);
    }
}

double Nork024sDevice::corrected(double raw, double scale, std::uint16_t a, std::uint16_t b, std::uint16_t c) const
{
    // The caller passes the registers as A, B, C, the reverse of their order in the map. For a raw
    // 500 Ohm, x is 0.5; with A = 0.1, B = 0.2 and C = 0.4 the result is 500 + 0.1 + 0.1 + 0.1 =
    // 500.3 Ohm.
    double x = scale * raw;
    return raw + floatAt(bank(), Space::Holding, a) + floatAt(bank(), Space::Holding, b) * x
           + floatAt(bank(), Space::Holding, c) * x * x;
}

std::optional<double> Nork024sDevice::measureTemperature(int c)
{
    SignalReading r = readInput(fmt::format("rtd{}", c));
    if (r.state != SignalReading::State::Live) {
        // Only the state changes here; the resistance and temperature registers keep their last
        // readings.
        bank().set(Space::Input, resistanceState(c), kOpen);
        return std::nullopt;
    }
    double written = floatAt(bank(), Space::Holding, referenceOhm(c));
    // The reading scales with what the board believes its reference to be. With 501 written and a
    // true 500, an input of 600 Ohm becomes 601.2 before the corrections.
    double ohm = corrected(r.value * written / trueReferenceOhm_[c - 1], kResistanceScale, tAdd(c), tMul(c), tQuad(c));
    setFloat(bank(), Space::Input, inputFloat(kResistance, c), static_cast<float>(ohm));
    int code = bank().get(Space::Holding, sensorType(c)) & 0xFF;
    std::optional<double> celsius;
    // Odd codes take the Pt391 curve and codes below 2 a 100 Ohm sensor, so code 3 is Pt391 with
    // 500 Ohm. Higher codes leave the temperature empty, which shows as out of range although the
    // resistance is still reported.
    if (code <= 3)
        celsius = rtdTemperature(code % 2 ? RtdCurve::Pt391 : RtdCurve::Pt385, ohm / (code < 2 ? 100.0 : 500.0));
    bank().set(Space::Input, resistanceState(c), celsius ? 0 : kOutOfRange);
    if (celsius)
        setFloat(bank(), Space::Input, inputFloat(kTemperature, c), static_cast<float>(*celsius));
    return celsius;
}

std::optional<double> Nork024sDevice::measurePressure(int c)
{
    SignalReading r = readInput(fmt::format("p{}", c));
    if (r.state != SignalReading::State::Live) {
        bank().set(Space::Input, currentState(c), kOpen);
        return std::nullopt;
    }
    double mA = corrected(r.value, kCurrentScale, pAdd(c), pMul(c), pQuad(c));
    setFloat(bank(), Space::Input, inputFloat(kCurrent, c), static_cast<float>(mA));
    int range = bank().get(Space::Holding, currentRange(c)) & 0xFF;
    // A stored 0 becomes -1 and is refused below, before it could index the pressure table.
    int upper = (bank().get(Space::Holding, pmax(c)) & 0xFF) - 1;
    double low = range == 1 ? 4 : 0, high = range == 2 ? 5 : 20;
    double span = high - low;
    // The tolerance is 1% of the span on either side: 4-20 mA accepts 3.84 to 20.16 mA. A current
    // just under the lower end therefore gives a slightly negative pressure instead of a fault.
    if (range < 1 || range > 3 || upper < 0 || upper > 12 || !std::isfinite(mA) || mA < low - kCurrentTolerance * span
        || mA > high + kCurrentTolerance * span) {
        bank().set(Space::Input, currentState(c), kOutOfRange);
        return std::nullopt;
    }
    // On the 4-20 mA range with Pmax at 7 (1 MPa), 12 mA gives 1 x (12 - 4) / 16 = 0.5 MPa.
    double mpa = kUpperPressure[static_cast<std::size_t>(upper)] * (mA - low) / span;
    bank().set(Space::Input, currentState(c), 0);
    setFloat(bank(), Space::Input, inputFloat(kPressure, c), static_cast<float>(mpa));
    return mpa;
}

double Nork024sDevice::countVolume(int c)
{
    SignalReading r = readInput(fmt::format("v{}", c));
    // Only a missing wire marks a pulse input open; a wired input that is not live still shows 0.
    bank().set(Space::Input, pulseState(c), r.state == SignalReading::State::Unwired ? kOpen : 0);
    // Taken before the early returns, so pulses that arrive while counting is stopped are used up
    // and do not appear in the volume after a start.
    double pulses = pulseTallies_[c - 1].take(r);
    if (r.state != SignalReading::State::Live)
        return 0;
    double weight = floatAt(bank(), Space::Holding, pulseWeight(c));
    if (!counting_ || pulses == 0 || !std::isfinite(weight) || weight <= 0)
        return 0;
    // 250 pulses at 0.001 m³ add 0.25 m³. The sum is kept as a double because small steps would be
    // lost in the float register once the total is large.
    volume_[c - 1] += pulses * weight;
    setFloat(bank(), Space::Input, inputFloat(kVolume, c), static_cast<float>(volume_[c - 1]));
    return pulses * weight;
}

std::optional<double> Nork024sDevice::baseEnthalpy() const
{
    // In verification mode the cold water registers are not looked at, so heat can be counted
    // whatever they hold.
    if ((bank().get(Space::Holding, kVerifyMode) & 0xFF) == 1)
        return kVerificationBaseEnthalpy;
    double mpa = floatAt(bank(), Space::Holding, kColdWaterP);
    double celsius = floatAt(bank(), Space::Holding, kColdWaterT);
    if (!std::isfinite(mpa) || mpa <= 0 || mpa > kMaxWaterMPa || !std::isfinite(celsius))
        return std::nullopt;
    return waterEnthalpy(mpa, celsius);
}

void Nork024sDevice::countHeat(int c, double cubicMetres, double celsius)
{
    double mpa = floatAt(bank(), Space::Holding, contractP(c));
    std::optional<double> base = baseEnthalpy();
    if (!base || !std::isfinite(mpa) || mpa <= 0 || mpa > kMaxWaterMPa)
        return;
    double kg = cubicMetres * waterDensity(mpa, celsius);
    // The channel's total falls when its water is colder than the base. 250 kg at 200 kJ/kg above
    // the base is 50 000 kJ, or 0.05 GJ.
    heat_[c - 1] += kg * (waterEnthalpy(mpa, celsius) - *base) / 1e6; // kJ to GJ
    setFloat(bank(), Space::Input, inputFloat(kHeat, c), static_cast<float>(heat_[c - 1]));
}

} // namespace brenmo::sim
