#include "server/modbus/modbus_task.h"

#include <limits>
#include <optional>

#include "server/modbus/archive_time.h"
#include "server/modbus/modbus_defs.h"

namespace brenmo::srv {
namespace {

// The largest byte count the one-byte count field of a register frame can carry.
constexpr int64_t kMaxByteCount = 255;

bool IsConvertibleNumber(const Variant& v)
{
    // Empty converts to 0 as automation converts it; Null, errors (omitted arguments), texts
    // and arrays are no numbers.
    return v.isEmpty() || (v.isNumeric() && v.type() != VarType::Error);
}

// Reads the task array's elements, marking the task Bad on the first that is missing or not
// a number.
class TaskArrayReader {
public:
    explicit TaskArrayReader(const Variant& taskArray)
    {
        if (taskArray.type() == VarType::ArrayOfVariant)
            items_ = &taskArray.asArray().items;
    }

    bool IsArray() const { return items_ != nullptr; }

    const Variant* At(size_t i)
    {
        if (!items_ || i >= items_->size()) {
            ok_ = false;
            return nullptr;
        }
        return &(*items_)[i];
    }

    int32_t Int(size_t i)
    {
        const Variant* v = At(i);
        if (!v || !IsConvertibleNumber(*v)) {
            ok_ = false;
            return 0;
        }
        try {
            const int64_t x = v->asInteger();
            if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) {
                ok_ = false;
                return 0;
            }
            return static_cast<int32_t>(x);
        } catch (const VariantError&) {
            ok_ = false;
            return 0;
        }
    }

    double Double(size_t i)
    {
        const Variant* v = At(i);
        if (!v || !IsConvertibleNumber(*v)) {
            ok_ = false;
            return 0;
        }
        return v->asDouble();
    }

    Variant Any(size_t i)
    {
        const Variant* v = At(i);
        return v ? *v : Variant();
    }

    bool Ok() const { return ok_; }

private:
    const std::vector<Variant>* items_ = nullptr;
    bool ok_ = true;
};

int SizeOfTypeCode(int64_t code, bool adjustToWord)
{
    switch (code) {
    case dtSignedByte:
    case dtUnsignedByte:
        return adjustToWord ? 2 : 1;
    case dtSignedWord:
    case dtUnsignedWord:
        return 2;
    case dtSignedDoubleWord:
    case dtUnsignedDoubleWord:
    case dtSingle:
        return 4;
    default:
        return -1;
    }
}

// The type code a description element stands for, if it is a number at all.
std::optional<int64_t> DescriptionCode(const Variant& v)
{
    if (!v.isNumeric() || v.type() == VarType::Bool || v.type() == VarType::Error)
        return std::nullopt;
    try {
        return v.asInteger();
    } catch (const VariantError&) {
        return std::nullopt;
    }
}

void SetCoilSizes(TModbusRequest& t)
{
    t.OddByte = t.Count % 8 != 0 ? 1 : 0;
    t.ItemSize = t.Count / 8 + t.OddByte;
}

bool IsNumericArray(const Variant& v)
{
    if (v.type() == VarType::ArrayOfByte)
        return true;
    if (v.type() != VarType::ArrayOfVariant)
        return false;
    for (const Variant& e : v.asArray().items)
        if (!e.isNumeric() || e.type() == VarType::Error)
            return false;
    return true;
}

void ParseKind(TaskArrayReader& r, TModbusRequest& t)
{
    switch (t.Kind) {
    case mbkRawExchange:
        t.Address = static_cast<uint8_t>(r.Int(2));
        t.FunNumber = static_cast<uint8_t>(r.Int(3));
        t.Period = r.Int(4);
        t.Value = r.Any(5);
        // The bytes are sent as given; anything but an array of numbers cannot be sent.
        if (!IsNumericArray(t.Value))
            t.Bad = true;
        break;
    case mbkDeviceName:
        t.FunNumber = 17;
        break;
    case mbkReadHoldRegs:
    case mbkReadInputRegs: {
        t.FunNumber = t.Kind == mbkReadHoldRegs ? 3 : 4;
        t.Period = r.Int(2);
        t.StartAddress = r.Int(3);
        t.DataType = r.Any(4);
        t.Count = r.Int(5);
        t.ItemSize = DataTypeByteSize(t.DataType, t.AdjustToWord, false, false, 1);
        const int64_t bytes = int64_t{t.Count} * t.ItemSize;
        t.OddByte = static_cast<int32_t>(bytes % 2);
        // The answer's byte count (bytes and the odd byte) must fit its one-byte field.
        if (t.ItemSize < 1 || t.Count < 1 || bytes + t.OddByte > kMaxByteCount)
            t.Bad = true;
        break;
    }
    case mbkWriteHoldRegs:
        t.Period = r.Int(2);
        t.StartAddress = r.Int(3);
        t.Value = r.Any(4);
        t.Count = 1;
        t.ItemSize = DataTypeByteSize(t.Value, t.AdjustToWord, true, false, 2);
        t.OddByte = t.ItemSize > 0 ? t.ItemSize % 2 : 0;
        t.FunNumber = t.ItemSize == 2 && t.OptimalUseFunction ? 6 : 16;
        if (t.ItemSize < 1 || t.ItemSize + t.OddByte > kMaxByteCount)
            t.Bad = true;
        break;
    case mbkReadCoils:
    case mbkReadInputBins:
        t.FunNumber = t.Kind == mbkReadCoils ? 1 : 2;
        t.Period = r.Int(2);
        t.StartAddress = r.Int(3);
        t.Count = r.Int(4);
        SetCoilSizes(t);
        // ItemSize already holds the partly filled last byte.
        if (t.Count < 1 || t.ItemSize > kMaxByteCount)
            t.Bad = true;
        break;
    case mbkWriteCoils:
        t.Period = r.Int(2);
        t.StartAddress = r.Int(3);
        t.Value = r.Any(4);
        t.Count = DataTypeByteSize(t.Value, false, true, true, 1);
        t.FunNumber = t.Count == 1 && t.OptimalUseFunction ? 5 : 15;
        if (t.Count < 1) {
            t.Bad = true;
            break;
        }
        SetCoilSizes(t);
        if (t.ItemSize > kMaxByteCount)
            t.Bad = true;
        break;
    case mbkArchiveByTimeFields:
    case mbkArchiveByIndex:
    case mbkArchiveByDateTime: {
        t.FunNumber = 65;
        t.ArchNum = static_cast<uint16_t>(r.Int(2));
        t.ArchCount = static_cast<uint16_t>(r.Int(3));
        if (t.Kind == mbkArchiveByTimeFields) {
            t.Year = static_cast<uint8_t>(r.Int(4));
            t.Month = static_cast<uint8_t>(r.Int(5));
            t.Day = static_cast<uint8_t>(r.Int(6));
            t.Hour = static_cast<uint8_t>(r.Int(7));
            t.Min = static_cast<uint8_t>(r.Int(8));
            t.Sek = static_cast<uint8_t>(r.Int(9));
            t.DataType = r.Any(10);
        } else if (t.Kind == mbkArchiveByIndex) {
            t.Index = static_cast<uint16_t>(r.Int(4));
            t.DataType = r.Any(5);
        } else {
            t.ArchTime = r.Double(4);
            const std::optional<TDateTimeParts> p = DecodeDateTime(t.ArchTime);
            if (!p) { // a time outside the calendar names no record
                t.Bad = true;
                break;
            }
            t.Year = static_cast<uint8_t>(p->Year % 100);
            t.Month = static_cast<uint8_t>(p->Month);
            t.Day = static_cast<uint8_t>(p->Day);
            t.Hour = static_cast<uint8_t>(p->Hour);
            t.Min = static_cast<uint8_t>(p->Min);
            t.Sek = static_cast<uint8_t>(p->Sek);
            t.DataType = r.Any(5);
            t.ArchPeriodKind = static_cast<uint8_t>(r.Int(6));
            t.TimeFieldIndex = r.Int(7);
        }
        t.Count = t.ArchCount;
        t.OddByte = 0;
        t.ItemSize = DataTypeByteSize(t.DataType, t.AdjustToWord, false, false, 1);
        if (t.ItemSize < 1 || t.ItemSize > kMaxByteCount)
            t.Bad = true;
        break;
    }
    case mbkReadStatus:
        t.FunNumber = 7;
        t.Period = r.Int(2);
        break;
    case mbkDiagnostics:
        t.FunNumber = 8;
        t.Period = r.Int(2);
        t.DiagSub = static_cast<uint16_t>(r.Int(3));
        t.DiagData = static_cast<uint16_t>(r.Int(4));
        break;
    default:
        t.Bad = true;
        break;
    }
}

} // namespace

std::vector<Variant> ArrayElements(const Variant& v)
{
    if (v.type() == VarType::ArrayOfVariant)
        return v.asArray().items;
    std::vector<Variant> out;
    if (v.type() == VarType::ArrayOfByte)
        for (uint8_t b : v.asBytes())
            out.push_back(Variant::ui1(b));
    return out;
}

int DataTypeByteSize(const Variant& desc, bool adjustToWord, bool isValue, bool coil, int maxDims)
{
    if (desc.isArray()) {
        if (maxDims < 1)
            return -1;
        int64_t sum = 0;
        for (const Variant& e : ArrayElements(desc)) {
            const int size = DataTypeByteSize(e, adjustToWord, isValue, coil, maxDims - 1);
            if (size < 0)
                return -1;
            sum += size;
            if (sum > std::numeric_limits<int>::max())
                return -1;
        }
        return static_cast<int>(sum);
    }
    if (coil) {
        // One coil per element. Only truth values and bytes are taken: a wider integer would
        // be counted as several coils while only one bit is written for it.
        switch (desc.type()) {
        case VarType::Bool:
        case VarType::I1:
        case VarType::UI1:
            return 1;
        default:
            return -1;
        }
    }
    if (isValue)
        return SizeOfTypeCode(desc.typeCode(), adjustToWord);
    const auto code = DescriptionCode(desc);
    return code ? SizeOfTypeCode(*code, adjustToWord) : -1;
}

int32_t ParseTaskVariant(const Variant& taskArray, const TModbusSettings& settings, TModbusRequest& t)
{
    t.AdjustToWord = settings.AdjustToWord;
    t.OptimalUseFunction = settings.OptimalUseFunction;
    TaskArrayReader r(taskArray);
    const int32_t kind = r.Int(0);
    t.Kind = static_cast<uint8_t>(kind);
    const int32_t qid = r.Int(1);
    if (!r.Ok() || kind < 0 || kind >= kModbusKindCount) {
        t.Bad = true;
    } else {
        ParseKind(r, t);
        if (!r.Ok())
            t.Bad = true;
    }
    if (t.Kind != mbkRawExchange)
        t.Address = settings.Address;
    t.Mode = settings.Mode;
    t.LineParity = settings.LineParity;
    t.Retries = settings.Retries;
    // Only RTU and ASCII frames exist; another mode would send a frame without checksum.
    if (t.Mode != mbcRTU && t.Mode != mbcASCII)
        t.Bad = true;
    t.ResetRetries();
    return qid;
}

Variant MakeAnswerArray(const TModbusRequest& task, int32_t qid, Variant value, int32_t result)
{
    return Variant::array({Variant::ui1(task.Kind), Variant::i4(qid), Variant::ui1(task.Address),
                           Variant::ui1(task.FunNumber), std::move(value), Variant::i4(result)});
}

} // namespace brenmo::srv
