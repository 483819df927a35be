/*
 * Models a five-point heat calculator whose parameters are kept as texts in one map, keyed by read
 * number and point. Each non-empty request first measures the wired inputs, then is matched
 * against the parameter table as a read or a write; what does not match goes to the plain BitBus
 * device. Measuring takes its links, ranges and factors from the same map and puts its results
 * back there, so a read only has to return stored text. The clock is kept apart, as a base time
 * plus the seconds elapsed since it was set.
 */
#include "sim/nork010m/nork010m_device.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "platform/text_codec.h"
#include "sim/physics/rtd.h"
#include "sim/register_values.h"
#include "sim/sim_clock.h"
#include "sim/wall_clock.h"

namespace brenmo::sim {

namespace {

constexpr const char* kUnknown = "Не понимаю такое ...";

// The device numbers its points differently per kind of parameter: the sub-index of points
// 1..5 (-1: the point has no such parameter).
using SubMap = std::array<int, Nork010mDevice::kPoints>;
constexpr SubMap kFlowLinks{1, 2, 0, 3, 4};
constexpr SubMap kChannels{1, 0, 2, 4, 3};
constexpr SubMap kThermoLinks{4, 3, 2, 1, 0};
// Point 3 has no entry here, so the parameters using this map do not exist for it, and
// measurePoint skips its temperature and pressure.
constexpr SubMap kPoints4{1, 0, -1, 4, 3};
constexpr SubMap kHeat{1, 0, -1, 2, 3};
// Recognised by its address, not its contents: it marks a single parameter that still carries a
// sub-index byte, which must be 0. A copy of the array would be treated as an ordinary per-point
// map.
constexpr SubMap kSingleWithCode{0, 0, 0, 0, 0};

// Word values start as whole numbers and Float values with four decimals. Text gets no starting
// value, and writes to it are not checked for being a number.
enum class Kind { Word, Float, Text };

// Read numbers of what the device measures and keeps.
enum : int {
    kSerial = 80, kTime = 67, kDate = 66, kReset = 88, kFailures = 250, kPeriod = 101,
    kSensorType = 215, kTemperature = 22, kResistance = 7, kTemperatureUse = 232, kTAdd = 62, kTMul = 92,
    kThermoLink = 174, kPulseWeight = 131, kFlowUse = 245, kVolume = 48, kFlowLink = 247,
    kCurrentRange = 35, kPressure = 19, kCurrent = 18, kUpperPressure = 218, kPAdd = 40, kPMul = 38,
    kPressureUse = 219, kPressureLink = 238, kHeat54 = 54,
};

struct Sensor {
    RtdCurve curve;
    double nominalOhm;
};

// A code outside 3 to 10 gives no sensor; measurePoint then flags a temperature failure, though it
// still stores the resistance.
std::optional<Sensor> decodeSensor(int code)
{
    switch (code) {
    case 3: return Sensor{RtdCurve::Pt391, 500};
    case 4: return Sensor{RtdCurve::Pt385, 500};
    case 5: return Sensor{RtdCurve::Pt391, 100};
    case 6: return Sensor{RtdCurve::Pt385, 100};
    case 7: return Sensor{RtdCurve::Cu428, 100};
    case 8: return Sensor{RtdCurve::Cu426, 100};
    case 9: return Sensor{RtdCurve::Cu428, 50};
    case 10: return Sensor{RtdCurve::Cu426, 50};
    default: return std::nullopt;
    }
}

// A current more than this share of the span outside the range is a transducer fault.
constexpr double kCurrentTolerance = 0.01;

} // namespace

// The read number is also the storage key. The write number serves only to find the row, so a
// value written by 246 is kept, and read back, under 247.
struct Nork010mDevice::Param {
    int read;
    int write;
    const SubMap* subs; // null: a single parameter without a sub-index
    Kind kind;
    double initial;
};

namespace {

// The table is static, so the pointers byRead and byWrite hand out stay valid. With the initial
// uses (232: 3, 245: 0, 219: 3) no point measures temperature, flow or pressure until these
// settings are changed.
const std::vector<Nork010mDevice::Param>& params()
{
    using Param = Nork010mDevice::Param;
    static const std::vector<Param> table{
        {80, 81, nullptr, Kind::Word, 0},
        {88, 88, nullptr, Kind::Text, 0},
        {250, 250, &kFlowLinks, Kind::Word, 0},
        {101, 100, &kSingleWithCode, Kind::Word, 5},
        {215, 216, &kPoints4, Kind::Word, 4},
        {22, 22, &kPoints4, Kind::Float, 0},
        {7, 7, &kPoints4, Kind::Float, 0},
        {232, 231, &kPoints4, Kind::Word, 3},
        {62, 61, &kPoints4, Kind::Float, 0},
        {92, 91, &kPoints4, Kind::Float, 1},
        {234, 233, &kChannels, Kind::Float, 0},
        {174, 175, &kThermoLinks, Kind::Word, 0},
        {241, 240, &kChannels, Kind::Word, 0},
        {209, 208, nullptr, Kind::Float, 0},
        {131, 130, &kPoints4, Kind::Float, 0.1},
        {245, 244, &kChannels, Kind::Word, 0},
        {48, 48, &kChannels, Kind::Float, 0},
        {158, 159, &kChannels, Kind::Word, 1},
        {247, 246, &kFlowLinks, Kind::Word, 0},
        {35, 34, &kPoints4, Kind::Word, 0},
        {19, 19, &kPoints4, Kind::Float, 0},
        {18, 18, &kPoints4, Kind::Float, 0},
        {218, 45, &kPoints4, Kind::Float, 1},
        {40, 39, &kPoints4, Kind::Float, 0},
        {38, 37, &kPoints4, Kind::Float, 1},
        {219, 235, &kPoints4, Kind::Word, 3},
        {238, 239, &kPoints4, Kind::Word, 0},
        {217, 210, &kChannels, Kind::Float, 0.5},
        {183, 182, &kSingleWithCode, Kind::Float, 0.2},
        {54, 73, &kHeat, Kind::Float, 0},
        {169, 168, &kHeat, Kind::Word, 0},
    };
    return table;
}

} // namespace

Nork010mDevice::Nork010mDevice(int address) : BitBusDevice(address)
{
    for (const Param& p : params()) {
        if (p.kind == Kind::Text)
            continue;
        // Single parameters are stored under point 0, the others under points 1 to 5, leaving out
        // points marked -1. Later code relies on this: a missing key means that the point has no
        // such parameter.
        const bool single = !p.subs || p.subs == &kSingleWithCode;
        for (int point = single ? 0 : 1; point <= (single ? 0 : kPoints); ++point)
            if (single || (*p.subs)[point - 1] >= 0)
                setNumber(p.read, point, p.initial, p.kind == Kind::Word ? 0 : 4);
    }
    clockBase_ = localWallSeconds();
}

std::vector<PortGroup> Nork010mDevice::inputs()
{
    return {{"rtd", 4, SignalKind::Resistance}, {"v", 4, SignalKind::Frequency}, {"p", 5, SignalKind::Current}};
}

// Without a clock the time stays at 0, so the displayed date and time stand still.
double Nork010mDevice::now() const { return context().clock ? context().clock->now() : 0.0; }

SignalReading Nork010mDevice::readInput(const std::string& port) const
{
    return context().signals ? context().signals->read(context().port(port)) : SignalReading{};
}

std::optional<std::string> Nork010mDevice::value(int readNo, int point) const
{
    auto it = values_.find({readNo, point});
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// A missing or unreadable value counts as 0. Since 0 is a real setting for some parameters
// (pressure use 0 means on), test value() first where absence matters.
double Nork010mDevice::number(int readNo, int point) const
{
    auto text = value(readNo, point);
    auto v = text ? parseReal(*text) : std::nullopt;
    return v.value_or(0.0);
}

void Nork010mDevice::setNumber(int readNo, int point, double v, int decimals)
{
    values_[{readNo, point}] = decimals == 0 ? fmt::format("{}", static_cast<long long>(std::llround(v))) : fmt::format("{:.{}f}", v, decimals);
}

const Nork010mDevice::Param* Nork010mDevice::byRead(std::uint8_t number) const
{
    for (const Param& p : params())
        if (p.read == number)
            return &p;
    return nullptr;
}

const Nork010mDevice::Param* Nork010mDevice::byWrite(std::uint8_t number) const
{
    for (const Param& p : params())
        if (p.write == number)
            return &p;
    return nullptr;
}

// Searches the map backwards, from sub-index to point: in kChannels sub-index 3 is point 5. The -1
// entries cannot match, as sub is unsigned.
std::optional<int> Nork010mDevice::pointOf(const Param& p, std::uint8_t sub) const
{
    if (!p.subs)
        return 0;
    if (p.subs == &kSingleWithCode)
        return sub == 0 ? std::optional<int>(0) : std::nullopt;
    for (int point = 1; point <= kPoints; ++point)
        if ((*p.subs)[point - 1] == sub)
            return point;
    return std::nullopt;
}

std::vector<BitBusDevice::Answer> Nork010mDevice::serve(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return {};
    measure();
    const std::uint8_t number = payload[0];
    // Length tells the requests apart: two bytes are a read, three or more ending in zero a write.
    if (payload.size() == 2) {
        if (number == kDate || number == kTime) {
            // The base already holds local time, so gmtime_r splits it without applying a zone a
            // second time. The max keeps the shown time from falling below the base.
            auto t = static_cast<std::time_t>(clockBase_ + static_cast<std::int64_t>(std::floor(std::max(0.0, now() - clockSetAt_))));
            std::tm tm{};
            gmtime_r(&t, &tm);
            return {text(number == kDate ? fmt::format("{:02}.{:02}.{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100)
                                         : fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec))};
        }
        if (const Param* p = byRead(number))
            return readParam(*p, payload[1]);
    }
    if (payload.size() > 2 && payload.back() == 0) {
        if (number == 65)
            return writeDateTime(payload);
        if (const Param* p = byWrite(number)) {
            // The answer is built before measuring, so it echoes the written text even if the
            // measurement then replaces that value.
            auto answers = writeParam(*p, payload);
            measure(); // a new use or connection is judged at once
            return answers;
        }
    }
    return BitBusDevice::serve(payload);
}

std::vector<BitBusDevice::Answer> Nork010mDevice::readParam(const Param& p, std::uint8_t sub)
{
    // This read acts as a command: whatever the sub-index, it zeroes the volume and heat of all
    // points that have them. The pulse tallies are left as they are.
    if (p.read == kReset) {
        for (int point = 1; point <= kPoints; ++point) {
            if (value(kVolume, point))
                setNumber(kVolume, point, 0);
            if (value(kHeat54, point))
                setNumber(kHeat54, point, 0);
        }
        return {text("")};
    }
    std::optional<int> point = pointOf(p, p.subs ? sub : 0);
    if (!point || !value(p.read, *point))
        return {text(kUnknown)};
    return {text(*value(p.read, *point))};
}

// [write number][sub-index, for a parameter that has them][the value's characters][0][0];
// a few word settings carry their value as one byte after the sub-index, the sensor type in
// the low half of the sub-index byte.
std::vector<BitBusDevice::Answer> Nork010mDevice::writeParam(const Param& p, std::span<const std::uint8_t> payload)
{
    std::uint8_t sub = 0;
    std::string text866;
    // Both halves share one byte: 0x14 is sub-index 1 with sensor code 4, which sets point 1 to
    // code 4.
    if (p.write == 216) {
        sub = static_cast<std::uint8_t>(payload[1] >> 4);
        text866 = std::to_string(payload[1] & 0x0F);
    } else if (p.write == 159 || p.write == 168 || p.write == 175) {
        if (payload.size() < 3)
            return {text(kUnknown)};
        sub = payload[1];
        text866 = std::to_string(payload[2]);
    } else {
        std::size_t from = p.subs ? 2 : 1;
        if (p.subs)
            sub = payload[1];
        for (std::size_t i = from; i < payload.size() && payload[i] != 0; ++i)
            text866.push_back(static_cast<char>(payload[i]));
    }
    std::optional<int> point = pointOf(p, sub);
    // Text parameters have no stored value before their first write, so only the numeric ones must
    // already exist.
    if (!point || (p.kind != Kind::Text && !value(p.read, *point)))
        return {text(kUnknown)};
    std::string utf8 = text::cp866ToUtf8(text866);
    if (p.kind != Kind::Text && !parseReal(utf8))
        return {text(kUnknown)};
    // The text is kept as sent, without reformatting: "5" reads back as "5", not "5.0000".
    values_[{p.read, *point}] = utf8;
    return {text(utf8)};
}

// YYMMDDhhmmss with its characters in reverse order, least significant digit first.
std::vector<BitBusDevice::Answer> Nork010mDevice::writeDateTime(std::span<const std::uint8_t> payload)
{
    std::string digits;
    for (std::size_t i = 1; i < payload.size() && payload[i] != 0; ++i)
        digits.push_back(static_cast<char>(payload[i]));
    // The time 12:34:56 arrives as the leading characters 654321; after reversing, field(3) to
    // field(5) give 12, 34 and 56.
    std::reverse(digits.begin(), digits.end());
    if (digits.size() != 12 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {text(kUnknown)};
    // stoi cannot throw here, because all twelve characters were just checked to be digits.
    auto field = [&](int i) { return std::stoi(digits.substr(static_cast<std::size_t>(2 * i), 2)); };
    std::tm tm{};
    tm.tm_year = 100 + field(0);
    tm.tm_mon = field(1) - 1;
    tm.tm_mday = field(2);
    tm.tm_hour = field(3);
    tm.tm_min = field(4);
    tm.tm_sec = field(5);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return {text(kUnknown)};
    // timegm is the counterpart of gmtime_r in serve, so no zone shift creeps in. Base and set
    // time must change together, or the time elapsed earlier would be added to the new setting.
    clockBase_ = timegm(&tm);
    clockSetAt_ = now();
    return {text(fmt::format("{:02}.{:02}.{:02}", field(2), field(1), field(0)))};
}

void Nork010mDevice::measure()
{
    for (int point = 1; point <= kPoints; ++point)
        if (value(kFailures, point))
            measurePoint(point);
}

void Nork010mDevice::measurePoint(int point)
{
    // Rebuilt from zero on each pass, so a failure bit disappears once its cause is gone. On a
    // failure the last temperature or pressure stays stored.
    int failures = 0;
    // Temperature.
    if (value(kTemperature, point) && number(kTemperatureUse, point) == 1) {
        // Thermometer links count from 1, with 0 for none; the flow and pressure links below count
        // from 0, hence their + 1.
        int link = static_cast<int>(number(kThermoLink, point));
        SignalReading r = link >= 1 && link <= 4 ? readInput(fmt::format("rtd{}", link)) : SignalReading{};
        std::optional<double> celsius;
        if (r.state == SignalReading::State::Live) {
            setNumber(kResistance, point, r.value);
            if (auto sensor = decodeSensor(static_cast<int>(number(kSensorType, point))))
                celsius = rtdTemperature(sensor->curve, r.value / sensor->nominalOhm);
        }
        if (celsius)
            setNumber(kTemperature, point, number(kTAdd, point) + number(kTMul, point) * *celsius);
        else
            failures |= 2;
    }
    // Flow: pulses since the last look, the tally following the count while the flow is off.
    if (value(kVolume, point)) {
        int link = static_cast<int>(number(kFlowLink, point));
        SignalReading r = link >= 0 && link <= 3 ? readInput(fmt::format("v{}", link + 1)) : SignalReading{};
        bool on = number(kFlowUse, point) == 1;
        // Must run even while the flow is off, or pulses from that time would be added to the
        // volume once it is switched on. Tallies belong to points, not inputs, so points sharing
        // an input do not take pulses from each other.
        double pulses = pulseTallies_[static_cast<std::size_t>(point)].take(r);
        if (r.state == SignalReading::State::Unwired) {
            if (on)
                failures |= 1;
        } else if (r.state == SignalReading::State::Live) {
            double weight = value(kPulseWeight, point) ? number(kPulseWeight, point) : 0;
            // Example: 5 pulses at 0.1 pulses per litre are 50 litres, so 5 / (0.1 * 1000) = 0.05
            // m³. Six decimals are kept because one pulse at 100 per litre adds only 0.00001 m³,
            // which four would round away. The weight check also prevents division by zero.
            if (on && pulses > 0 && weight > 0)
                setNumber(kVolume, point, number(kVolume, point) + pulses / (weight * 1000.0), 6);
        }
    }
    // Pressure.
    if (value(kPressure, point) && number(kPressureUse, point) == 0) {
        int link = static_cast<int>(number(kPressureLink, point));
        SignalReading r = link >= 0 && link <= 4 ? readInput(fmt::format("p{}", link + 1)) : SignalReading{};
        static constexpr double kLow[] = {4, 0, 0}, kHigh[] = {20, 5, 20};
        int range = static_cast<int>(number(kCurrentRange, point));
        std::optional<double> mpa;
        if (r.state != SignalReading::State::Unwired && range >= 0 && range <= 2) {
            // A wired input that is not live counts as 0 mA: the 4-20 mA range rejects that, while
            // the ranges starting at 0 take it as zero pressure.
            double mA = r.state == SignalReading::State::Live ? r.value : 0.0;
            setNumber(kCurrent, point, mA);
            double span = kHigh[range] - kLow[range];
            // For 4-20 mA the span is 16, so 3.84 to 20.16 mA is accepted. With an upper pressure
            // of 1, 12 mA gives 0.5 MPa, and 3.9 mA a slightly negative -0.00625.
            if (mA >= kLow[range] - kCurrentTolerance * span && mA <= kHigh[range] + kCurrentTolerance * span)
                mpa = number(kUpperPressure, point) * (mA - kLow[range]) / span;
        }
        if (mpa)
            setNumber(kPressure, point, number(kPAdd, point) + number(kPMul, point) * *mpa);
        else
            failures |= 4;
    }
    // The bits add up: a temperature and a pressure failure together are stored as "6".
    setNumber(kFailures, point, failures, 0);
}

bool Nork010mDevice::configure(const Directive& d, std::string& error)
{
    if (d.words[0] == "serial" && d.words.size() == 2) {
        auto serial = parseInteger(d.words[1], 0, 65535);
        if (!serial) {
            error = fmt::format("bad serial number \"{}\"", d.words[1]);
            return false;
        }
        setNumber(kSerial, 0, static_cast<double>(*serial), 0);
        return true;
    }
    return BitBusDevice::configure(d, error);
}

std::optional<std::string> Nork010mDevice::control(const std::vector<std::string>& words)
{
    // Measuring first lets the commands below see the inputs as they are now, without a bus
    // request in between.
    measure();
    // "value READ POINT": a parameter as the device keeps it.
    if (words.size() == 3 && words[0] == "value") {
        auto readNo = parseInteger(words[1], 0, 255);
        // Point 0 is allowed because single parameters are stored there; the number asked for is
        // the read number, not the write number.
        auto point = parseInteger(words[2], 0, kPoints);
        auto v = readNo && point ? value(static_cast<int>(*readNo), static_cast<int>(*point)) : std::nullopt;
        return v ? "ok " + *v : std::string("error no such parameter");
    }
    return BitBusDevice::control(words);
}

} // namespace brenmo::sim
