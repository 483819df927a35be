/*
 * Imitates platinum thermometers by selecting one of the module's reference resistors and working
 * out the temperature its resistance stands for. Sensor, point and W100 codes are stored first;
 * Imitate then sends the resistor's code and reads its resistance back, and once all answers are
 * in without a failure calculateTemperature turns r_ into t_. The sensor and point pair is the key
 * throughout: it gives the code, the register address and the formula. Requests return before
 * their answer, which ProcessAnswer passes to dispatch to be matched by qid, so the qid_ table has
 * to be filled before any request.
 */
#include "bench/modules/grx.h"

#include "bench/core/debug_out.h"
#include "bench/core/last_err.h"
#include "bench/modules/module_registers.h"

#include <cmath>

namespace brenmo::zeb {

namespace {

enum Slot {
    sSelect = 0,
    sRead = 1,
    sJointRead1 = 2,
    sJointRead2 = 3,
    sWriteResistor = 4,
    sReadResistor = 5,
    sStray = 6,
    sStatus = 7,
};
constexpr int kPerIndexSlots = 6;

// The registers are crossed: channel 1 is selected at 4 and channel 2 at 3. Index 0 therefore
// starts at 3, with channel 2's code in front.
constexpr std::array<int, TGRX::kIndexes> kSelectReg{3, 4, 3};
constexpr std::array<int, TGRX::kIndexes> kResistorBase{0, 0xC000, 0xC01E};
constexpr int kReferencePoints = 12;

// Reference resistor k of the module as (sensor code, point code).
constexpr std::array<std::pair<int, int>, kReferencePoints> kReferences{{
    {2, 2}, {2, 1}, {2, 0}, // Pt500: 130, 70, 30 °C
    {4, 2}, {4, 1}, {4, 0}, // Pt1000: 130, 70, 30 °C
    {1, 4}, {2, 4}, {4, 4}, // Pt100, Pt500, Pt1000: -50 °C
    {1, 2}, {1, 1}, {1, 0}, // Pt100: 130, 70, 30 °C
}};

// Nominal R0 by sensor code; sensor 3 has none.
std::optional<double> nominalR0(int sensor)
{
    switch (sensor) {
    case 0:
        return 50.0;
    case 1:
        return 100.0;
    case 2:
        return 500.0;
    case 4:
        return 1000.0;
    default:
        return std::nullopt;
    }
}

double pointTemperature(int point)
{
    // Any code outside 0 to 2 gives -50, code 3 included, so the caller looks the pair up in
    // kReferences first.
    switch (point) {
    case 0:
        return 30;
    case 1:
        return 70;
    case 2:
        return 130;
    default:
        return -50;
    }
}

// The inverse characteristic's coefficients of one W100, held as 32-bit floats as the module's
// makers computed them.
struct TPlatinum {
    float a, b, d1, d2, d3, d4;
};
constexpr TPlatinum kW1385{3.9083e-3f, -5.775e-7f, 255.819f, 9.14550f, -2.92363f, 1.79090f};
constexpr TPlatinum kW1391{3.9690e-3f, -5.841e-7f, 251.903f, 8.80035f, -2.91506f, 1.67611f};

const TPlatinum& platinumOf(int w100)
{
    // Codes 1, 4 and 5 use kW1385 and 0, 2 and 3 use kW1391; SetW100 lets no others in.
    return (w100 == 1 || w100 == 4 || w100 == 5) ? kW1385 : kW1391;
}

QString channelText(int index)
{
    return index == 0 ? QStringLiteral("каналов 1 и 2") : QStringLiteral("канала %1").arg(index);
}

// The value of a one-register read: the single value, or the first of an array.
std::optional<double> singleValue(const Variant& value)
{
    const Variant* v = &value;
    // Declared outside the branch because v may point into it until the return.
    std::vector<Variant> items;
    if (value.isArray()) {
        items = elementsOf(value);
        if (items.empty())
            return std::nullopt;
        v = &items.front();
    }
    if (!v->isNumeric())
        return std::nullopt;
    return v->asDouble();
}

// An answer that succeeded but carries no number is as useless as a failed one.
constexpr int kWrongAnswerLength = 16;

} // namespace

int GRXPointCode(int sensor, int point)
{
    // The position in the list is the code itself: (4, 0) gives 5 and (1, 4) gives 6. An unlisted
    // pair gives 0, the same as (2, 2), so the result alone does not tell the two apart.
    for (int k = 0; k < kReferencePoints; ++k)
        if (kReferences[std::size_t(k)] == std::pair{sensor, point})
            return k;
    return 0;
}

std::optional<std::pair<int, int>> GRXDecodePointCode(int code)
{
    if (code < 0 || code >= kReferencePoints)
        return std::nullopt;
    return kReferences[std::size_t(code)];
}

std::optional<double> GRXNominalResistance(int sensor, int point)
{
    // The list is searched directly because a 0 from GRXPointCode could also mean an unlisted
    // pair.
    bool listed = false;
    for (const auto& ref : kReferences)
        listed = listed || ref == std::pair{sensor, point};
    if (!listed)
        return std::nullopt;
    // Callendar-Van Dusen with the coefficients of IEC 60751.
    constexpr double A = 3.9083e-3, B = -5.775e-7, C = -4.183e-12;
    const double t = pointTemperature(point);
    // For sensor 1 at 30 °C the ratio is 1 + 0.117249 - 0.00052 = 1.11673, that is 111.67 ohms; at
    // -50 °C the extra term below lowers it by 0.00008 and the result is 80.31 ohms.
    double ratio = 1 + A * t + B * t * t;
    if (t < 0)
        ratio += C * (t - 100) * t * t * t;
    // Dereferenced without a test, since every sensor in kReferences has a nominal value.
    return *nominalR0(sensor) * ratio;
}

TGRX::TGRX(QObject* owner) : TModuleDriver(owner)
{
    for (auto& row : qid_)
        row.fill(-1);
}

TGRX::~TGRX() = default;

void TGRX::checkIndex(int index, const char* method) const
{
    if (index < 0 || index >= kIndexes)
        LastErr.RaiseFmt("TGRX.{} - wrong AIndex", method);
}

int TGRX::GetQIDArray(int index, int slot) const
{
    if (index < 0 || index >= kIndexes || slot < 0 || slot >= kSlots)
        LastErr.Raise("TGRX.GetQIDArray - wrong AIndex");
    return qid_[std::size_t(index)][std::size_t(slot)];
}

void TGRX::SetQIDArray(int index, int slot, int qid)
{
    if (index < 0 || index >= kIndexes || slot < 0 || slot >= kSlots)
        LastErr.Raise("TGRX.SetQIDArray - wrong AIndex");
    qid_[std::size_t(index)][std::size_t(slot)] = qid;
}

void TGRX::RequestQID()
{
    if (!FMBManager)
        LastErr.Raise("TGRX.RequestQID MBManager = nil");
    if (FQIDRequested)
        return;
    // Slots 0 to 5 go to each index; the stray and status slots are single and are looked up in
    // row 0.
    TakeQIDs(0, kIndexes - 1, kPerIndexSlots, kSlots,
             [this](int index, int slot, int qid) { SetQIDArray(index, slot, qid); });
}

template <class T>
static void storeCode(std::array<T, TGRX::kIndexes>& codes, int index, T value)
{
    // Index 0 sets its own element and both channels, so joint and channel settings agree until
    // one channel is changed alone.
    if (index == 0)
        codes.fill(value);
    else
        codes[std::size_t(index)] = value;
}

void TGRX::SetSensor(int index, int value)
{
    if (index < 0 || index >= kIndexes || value < 0 || value >= kGRXSensorCodes)
        LastErr.Raise("TGRX.SetSensor - wrong AIndex");
    storeCode(sensor_, index, value);
}

int TGRX::GetSensor(int index) const
{
    checkIndex(index, "GetSensor");
    return sensor_[std::size_t(index)];
}

void TGRX::SetTemperaturePoint(int index, int value)
{
    if (index < 0 || index >= kIndexes || value < 0 || value >= kGRXPointCodes)
        LastErr.Raise("TGRX.SetTemperaturePoint - wrong AIndex");
    storeCode(point_, index, value);
}

int TGRX::GetTemperaturePoint(int index) const
{
    checkIndex(index, "GetTemperaturePoint");
    return point_[std::size_t(index)];
}

void TGRX::SetW100(int index, int value)
{
    if (index < 0 || index >= kIndexes || value < 0 || value > 5)
        LastErr.Raise("TGRX.SetW100 - wrong AIndex or Value");
    storeCode(w100_, index, value);
}

int TGRX::GetW100(int index) const
{
    checkIndex(index, "GetW100");
    return w100_[std::size_t(index)];
}

int TGRX::GetPointCode(int index) const
{
    if (index < 0 || index >= kIndexes)
        return -1;
    return GRXPointCode(sensor_[std::size_t(index)], point_[std::size_t(index)]);
}

double TGRX::GetTemperature(int index)
{
    checkIndex(index, "GetTemperature");
    // For such a sensor calculateTemperature returns without touching t_, and an old temperature
    // would be handed out as current; the raise prevents that.
    if (!nominalR0(sensor_[std::size_t(index)]))
        LastErr.Raise("TGRX.GetTemperature - wrong Sensor");
    // Recomputed on each call, so changes to resistance, sensor, point or W100 since the last
    // answer are taken in.
    calculateTemperature(index);
    return t_[std::size_t(index)];
}

double TGRX::GetResistor(int index) const
{
    checkIndex(index, "GetResistor");
    return r_[std::size_t(index)];
}

void TGRX::SetResistor(int index, double value)
{
    if (index < 0 || index >= kIndexes)
        LastErr.Raise("TGRX.SetResistor - wrong AIndex");
    DebugOut("=========================================");
    DebugOutFmt("SetResistor (aindex={})={:.3f}", index, value);
    storeCode(r_, index, value);
}

int TGRX::GetSelectRegAddress(int index) const
{
    checkIndex(index, "GetSelectRegAddress");
    return kSelectReg[std::size_t(index)];
}

int TGRX::GetResistorRegAddress(int index) const
{
    checkIndex(index, "GetResistorRegAddress");
    if (index == 0)
        return 0;
    // Code 6 on channel 2 lies at 0xC01E + 12 = 0xC02A. The address follows the stored sensor and
    // point, so changing either moves it.
    return kResistorBase[std::size_t(index)] + 2 * GetPointCode(index);
}

void TGRX::calculateTemperature(int index)
{
    const auto i = std::size_t(index);
    const std::optional<double> r0 = nominalR0(sensor_[i]);
    const int point = point_[i];
    // No nominal resistance, or no reference resistor at this point: nothing to compute.
    if (!r0 || point == 3)
        return;
    const TPlatinum& k = platinumOf(w100_[i]);
    const float x = float(r_[i] / *r0 - 1);
    const double a = k.a, b = k.b, xd = x;
    // The point code, not the sign of x, picks the formula. With R0 = 100 and kW1385, point 4 puts
    // 80.306 ohms through the polynomial: x = -0.19694 gives about -50.0 °C. The other points
    // solve x = a*t + b*t*t for t: 111.673 ohms gives x = 0.11673 and 30.0 °C.
    if (point == 4)
        t_[i] = k.d1 * xd + k.d2 * xd * xd + k.d3 * xd * xd * xd + k.d4 * xd * xd * xd * xd;
    else
        t_[i] = (std::sqrt(a * a + 4 * b * xd) - a) / (2 * b);
    DebugOutFmt("Calculate T: R0={:.3f}   R={:.3f}  a={:3.0f}   b={:3.0f}", *r0, r_[i], a, b);
    DebugOutFmt("Calculate T: t={:.3f}", t_[i]);
}

TModBusManager& TGRX::prepareRequest(const char* method, int qid)
{
    // Each request method comes through here before it changes any state, so a raise leaves the
    // imitation records as they were.
    if (!FMBManager)
        LastErr.RaiseFmt("TGRX.{} MBManager = nil", method);
    if (FMBAddress < 0)
        LastErr.RaiseFmt("TGRX.{} MBAddress - ?", method);
    FMBManager->SetDeviceAddress(FMBAddress);
    if (qid < 0)
        LastErr.RaiseFmt("TGRX.{} qid - ?", method);
    return *FMBManager;
}

void TGRX::Imitate(int index)
{
    checkIndex(index, "Imitate");
    const auto i = std::size_t(index);
    TModBusManager& manager = prepareRequest("Imitate", qid_[i][sSelect]);
    // Opens a fresh record before anything is sent: a selection and two reads make three answers
    // for joint work, a selection and one read make two for a channel.
    imitation_[i] = TImitation{index == 0 ? 3 : 2, 0, 0};
    if (index == 0) {
        // Channel 2's code goes first since it belongs in register 3. With code 4 on both channels
        // the reads below go to 0xC008 and 0xC026.
        const Variant codes = Variant::array({Variant::ui1(std::uint8_t(GetPointCode(2))),
                                              Variant::ui1(std::uint8_t(GetPointCode(1)))});
        manager.WriteZEBRegs(qid_[0][sSelect], 0, GetSelectRegAddress(0), codes);
        manager.ReadZEBRegs(qid_[0][sJointRead1], 0, GetResistorRegAddress(1), RegTypeFloat(), 1);
        manager.ReadZEBRegs(qid_[0][sJointRead2], 0, GetResistorRegAddress(2), RegTypeFloat(), 1);
        return;
    }
    manager.WriteZEBRegs(qid_[i][sSelect], 0, GetSelectRegAddress(index),
                         Variant::ui1(std::uint8_t(GetPointCode(index))));
    // The read follows the selection and fetches the resistance kept for the very code just
    // written; calculateTemperature works from that value, not from the nominal one.
    manager.ReadZEBRegs(qid_[i][sRead], 0, GetResistorRegAddress(index), RegTypeFloat(), 1);
}

void TGRX::ReadResistor(int index)
{
    // Index 0 is refused because GetResistorRegAddress has no address for it.
    if (index != 1 && index != 2)
        LastErr.Raise("TGRX.ReadResistor - wrong AIndex");
    const auto i = std::size_t(index);
    TModBusManager& manager = prepareRequest("ReadResistor", qid_[i][sReadResistor]);
    manager.ReadZEBRegs(qid_[i][sReadResistor], 0, GetResistorRegAddress(index), RegTypeFloat(), 1);
}

void TGRX::WriteResistor(int index)
{
    if (index != 1 && index != 2)
        LastErr.Raise("TGRX.WriteResistor - wrong AIndex");
    const auto i = std::size_t(index);
    TModBusManager& manager = prepareRequest("WriteResistor", qid_[i][sWriteResistor]);
    // The register is that of the resistor now chosen by sensor and point, so both must be set
    // before the write.
    manager.WriteZEBRegs(qid_[i][sWriteResistor], 0, GetResistorRegAddress(index), Variant::r4(float(r_[i])));
}

void TGRX::ReadStatus()
{
    TModBusManager& manager = prepareRequest("ReadStatus", qid_[0][sStatus]);
    manager.ReadZEBRegs(qid_[0][sStatus], 0, kSelectReg[0], RegTypeByte(), 2);
}

void TGRX::imitationAnswered(int index, int readChannel, const Variant& value, int result)
{
    TImitation& record = imitation_[std::size_t(index)];
    if (record.received >= record.expected)
        return; // nothing outstanding: an answer of an imitation given up
    // readChannel is 0 for the answer to the selection, which carries no resistance. A good read
    // without a number is turned into a failure here so that it reaches failedResult.
    if (result == 0 && readChannel > 0) {
        if (const std::optional<double> r = singleValue(value))
            r_[std::size_t(readChannel)] = *r;
        else
            result = kWrongAnswerLength;
    }
    ++record.received;
    if (result != 0 && record.failedResult == 0)
        record.failedResult = result;
    if (record.received < record.expected)
        return;
    // A reference temperature from an old resistance would be a wrong reference.
    if (record.failedResult != 0) {
        FailAnswer(index, QStringLiteral("ГРХ - не удалось имитировать температуру ") + channelText(index),
                   record.failedResult);
        return;
    }
    // Sensor and point are looked up now, not when Imitate was called, so they have to stay
    // unchanged while an imitation is open.
    if (index == 0) {
        calculateTemperature(1);
        calculateTemperature(2);
    } else {
        calculateTemperature(index);
    }
    emit OnImitate(index);
}

void TGRX::resistorReadAnswered(int channel, const Variant& value, int result)
{
    const std::optional<double> r = result == 0 ? singleValue(value) : std::nullopt;
    if (!r) {
        FailAnswer(channel, QStringLiteral("ГРХ - не удалось прочитать сопротивление ") + channelText(channel),
                   result != 0 ? result : kWrongAnswerLength);
        return;
    }
    // t_ is not recomputed here; GetTemperature does that when asked.
    r_[std::size_t(channel)] = *r;
    emit OnReadResistor(channel);
}

void TGRX::statusAnswered(const Variant& value, int result)
{
    const auto items = result == 0 ? AnswerElements(value, 2) : std::nullopt;
    if (!items) {
        FailAnswer(0, QStringLiteral("ГРХ - не удалось прочитать состояние"), result != 0 ? result : kWrongAnswerLength);
        return;
    }
    // Register 3 (element 0) selects channel 2's resistor, register 4 channel 1's.
    const std::array<int, 3> codeOf{0, int((*items)[1].asInteger()), int((*items)[0].asInteger())};
    for (int channel = 1; channel <= 2; ++channel) {
        // An answer of {6, 0} gives channel 1 code 0, sensor 2 at point 2, and channel 2 code 6,
        // sensor 1 at point 4. A code above 11 leaves that channel as it was, and the other is
        // still taken.
        const auto decoded = GRXDecodePointCode(codeOf[std::size_t(channel)]);
        if (!decoded)
            continue;
        sensor_[std::size_t(channel)] = decoded->first;
        point_[std::size_t(channel)] = decoded->second;
        calculateTemperature(channel);
    }
    emit OnReadStatus();
}

void TGRX::ProcessAnswer(int qid, const Variant& value, int result)
{
    GuardAnswer(0, [&] { dispatch(qid, value, result); });
}

void TGRX::dispatch(int qid, const Variant& value, int result)
{
    if (qid == qid_[0][sStray]) {
        if (FMBManager)
            FMBManager->SetErrorText(QStringLiteral("Отправлен неверный QID."));
        return;
    }
    for (int channel = 1; channel <= 2; ++channel)
        if (qid == qid_[std::size_t(channel)][sReadResistor]) {
            resistorReadAnswered(channel, value, result);
            return;
        }
    for (int channel = 1; channel <= 2; ++channel)
        if (qid == qid_[std::size_t(channel)][sWriteResistor]) {
            if (result != 0)
                FailAnswer(channel,
                           QStringLiteral("ГРХ - не удалось записать сопротивление ") + channelText(channel), result);
            else
                emit OnWriteResistor(channel);
            return;
        }
    for (int channel = 1; channel <= 2; ++channel) {
        const auto& row = qid_[std::size_t(channel)];
        if (qid == row[sSelect] || qid == row[sRead]) {
            imitationAnswered(channel, qid == row[sRead] ? channel : 0, value, result);
            return;
        }
    }
    const auto& joint = qid_[0];
    if (qid == joint[sSelect] || qid == joint[sJointRead1] || qid == joint[sJointRead2]) {
        // Tells which channel's resistance came back. The three answers may arrive in any order,
        // since the record counts them and does not track which is which.
        const int readChannel = qid == joint[sJointRead1] ? 1 : qid == joint[sJointRead2] ? 2 : 0;
        imitationAnswered(0, readChannel, value, result);
        return;
    }
    // A qid that has matched nothing up to here is dropped.
    if (qid == joint[sStatus])
        statusAnswered(value, result);
}

} // namespace brenmo::zeb
