#include "server/modbus/modbus_codec.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "platform/text_codec.h"
#include "server/core/time_utils.h"
#include "server/modbus/archive_time.h"

namespace brenmo::srv {
namespace {

std::atomic<bool> gTenBitsForAll{true};

constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

void PutWord(uint8_t* frame, bool ascii, uint32_t w, int& pos)
{
    TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(w >> 8), pos);
    TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(w), pos);
}

void PutBigEndian(uint8_t* frame, bool ascii, uint32_t v, int bytes, int& pos)
{
    for (int i = bytes - 1; i >= 0; --i)
        TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(v >> (8 * i)), pos);
}

// The data bytes of the request after address and function.
void PutRequestData(uint8_t* frame, bool ascii, const TModbusRequest& t, int& pos)
{
    switch (t.Kind) {
    case mbkRawExchange:
        for (const Variant& e : ArrayElements(t.Value))
            TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(e.asInteger()), pos);
        break;
    case mbkDeviceName:
    case mbkReadStatus:
        break;
    case mbkReadHoldRegs:
    case mbkReadInputRegs:
        PutWord(frame, ascii, static_cast<uint32_t>(t.StartAddress), pos);
        PutWord(frame, ascii, static_cast<uint32_t>(int64_t{t.Count} * t.ItemSize / 2 + t.OddByte), pos);
        break;
    case mbkWriteHoldRegs:
        PutWord(frame, ascii, static_cast<uint32_t>(t.StartAddress), pos);
        if (t.FunNumber == 6) {
            TModbusCodec::PutRegisterValues(t.Value, frame, ascii, t.AdjustToWord, pos);
            break;
        }
        PutWord(frame, ascii, static_cast<uint32_t>(t.ItemSize / 2 + t.OddByte), pos);
        TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(t.ItemSize + t.OddByte), pos);
        TModbusCodec::PutRegisterValues(t.Value, frame, ascii, t.AdjustToWord, pos);
        if (t.OddByte == 1)
            TModbusCodec::PutFrameByte(frame, ascii, 0, pos);
        break;
    case mbkReadCoils:
    case mbkReadInputBins:
        PutWord(frame, ascii, static_cast<uint32_t>(t.StartAddress), pos);
        PutWord(frame, ascii, static_cast<uint32_t>(t.Count), pos);
        break;
    case mbkWriteCoils:
        PutWord(frame, ascii, static_cast<uint32_t>(t.StartAddress), pos);
        if (t.FunNumber == 15) {
            PutWord(frame, ascii, static_cast<uint32_t>(t.Count), pos);
            TModbusCodec::PutFrameByte(frame, ascii, static_cast<uint8_t>(t.ItemSize), pos);
        }
        TModbusCodec::PutCoilValues(t.Value, frame, ascii, t.FunNumber, pos);
        break;
    case mbkArchiveByTimeFields:
    case mbkArchiveByDateTime:
        PutWord(frame, ascii, t.ArchNum, pos);
        PutWord(frame, ascii, t.ArchCount, pos);
        for (uint8_t b : {uint8_t{1}, t.Sek, t.Min, t.Hour, t.Day, t.Month, t.Year})
            TModbusCodec::PutFrameByte(frame, ascii, b, pos);
        break;
    case mbkArchiveByIndex:
        PutWord(frame, ascii, t.ArchNum, pos);
        PutWord(frame, ascii, t.ArchCount, pos);
        TModbusCodec::PutFrameByte(frame, ascii, 0, pos);
        PutWord(frame, ascii, t.Index, pos);
        break;
    case mbkDiagnostics:
        PutWord(frame, ascii, t.DiagSub, pos);
        PutWord(frame, ascii, t.DiagData, pos);
        break;
    default:
        throw std::invalid_argument("Modbus request of an unknown kind");
    }
}

int32_t ExceptionResult(uint8_t code)
{
    static constexpr int32_t kByCode[] = {mbcIFN, mbcIDA, mbcIDV,
                                          mbcSDF, mbcACK, mbcSDB,
                                          mbcNACK, mbcMPE};
    return code >= 1 && code <= 8 ? kByCode[code - 1] : mbcUnknownError;
}

// A write answer echoes the request's start address and its quantity or value: the first
// six bytes of the request frame.
bool IsWriteEcho(const uint8_t* b, const TModbusRequest& t)
{
    std::array<uint8_t, kModbusFrameRoom> request;
    int pos = 0;
    try {
        TModbusCodec::PutFrameByte(request.data(), false, t.Address, pos);
        TModbusCodec::PutFrameByte(request.data(), false, t.FunNumber, pos);
        PutRequestData(request.data(), false, t, pos);
    } catch (const std::exception&) {
        return false;
    }
    return pos >= 6 && std::memcmp(b, request.data(), 6) == 0;
}

Variant DecodeCoils(const uint8_t* bits, int32_t count)
{
    auto bit = [bits](int32_t i) { return Variant::boolean((bits[i / 8] >> (i % 8)) & 1); };
    if (count == 1)
        return bit(0);
    std::vector<Variant> items;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        items.push_back(bit(i));
    return Variant::array(std::move(items));
}

// One record: every field by its own type code.
int32_t DecodeRecord(const uint8_t* b, int n, int& pos, const TModbusRequest& t, const std::vector<Variant>& fields,
                     Variant& value)
{
    std::vector<Variant> items(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const int32_t r = DecodeRegisterValue(b, n, pos, t.AdjustToWord, fields[i], items[i]);
        if (r != mbcOK)
            return r;
    }
    value = Variant::array(std::move(items));
    return mbcOK;
}

// Kind 12 with one record: the record's time field must lie in the requested archive period.
int32_t CheckArchiveTime(const TModbusRequest& t, const Variant& record)
{
    if (t.Count != 1 || t.TimeFieldIndex < 0 || record.type() != VarType::ArrayOfVariant)
        return mbcOK;
    const auto& fields = record.asArray().items;
    if (static_cast<size_t>(t.TimeFieldIndex) >= fields.size())
        return mbcOK;
    int64_t seconds = 0;
    try {
        seconds = fields[static_cast<size_t>(t.TimeFieldIndex)].asInteger();
    } catch (const VariantError&) {
        return mbcWrongArchiveTime; // a floating stamp beyond any count of seconds
    }
    // A stamp outside the calendar lies in no period.
    const std::optional<double> got = TruncateToArchivePeriod(t.ArchPeriodKind, SecondsToDateTime(seconds, true));
    const std::optional<double> wanted = TruncateToArchivePeriod(t.ArchPeriodKind, t.ArchTime);
    if (!got || !wanted)
        return mbcWrongArchiveTime;
    return DecodeDateTime(*got) == DecodeDateTime(*wanted) ? mbcOK : mbcWrongArchiveTime;
}

int32_t DecodeRegisters(const uint8_t* b, int n, const TModbusRequest& t, Variant& value)
{
    if (t.ItemSize < 1)
        return mbcUnknownError;
    int pos = 3;
    const bool record = t.DataType.isArray();
    const std::vector<Variant> fields = record ? ArrayElements(t.DataType) : std::vector<Variant>{};
    auto one = [&](Variant& v) {
        return record ? DecodeRecord(b, n, pos, t, fields, v)
                      : DecodeRegisterValue(b, n, pos, t.AdjustToWord, t.DataType, v);
    };
    if (t.Count < 2) {
        const int32_t r = one(value);
        if (r == mbcOK && t.Kind == mbkArchiveByDateTime)
            return CheckArchiveTime(t, value);
        return r;
    }
    std::vector<Variant> items(static_cast<size_t>(t.Count));
    for (Variant& v : items) {
        const int32_t r = one(v);
        if (r != mbcOK)
            return r;
    }
    value = Variant::array(std::move(items));
    return mbcOK;
}

bool ByteCountIs(const uint8_t* b, int n, int64_t expected)
{
    return n >= 3 && b[2] == n - 3 && b[2] == expected;
}

} // namespace

void SetTenBitsForAll(bool on) { gTenBitsForAll = on; }
bool TenBitsForAll() { return gTenBitsForAll; }

uint8_t ParityOptionWord(uint8_t lineParity)
{
    if (gTenBitsForAll)
        return 0;
    switch (lineParity) {
    case 0:
        return 0x40; // no parity, two stop bits
    case 1:
        return 0x04; // odd parity
    default:
        return 0x08; // even parity
    }
}

uint16_t CalcCRC16(const uint8_t* bytes, int count)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

uint8_t CalcLRC(const char* hex, int count)
{
    uint8_t sum = 0;
    for (int i = 0; i + 1 < count; i += 2)
        sum = static_cast<uint8_t>(sum + HexPairToByte(hex + i));
    return static_cast<uint8_t>(-sum);
}

char NibbleToHexChar(uint8_t nibble)
{
    return "0123456789ABCDEF"[nibble & 0x0F];
}

int HexCharToNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void ByteToHex(uint8_t b, char* out)
{
    out[0] = NibbleToHexChar(b >> 4);
    out[1] = NibbleToHexChar(b);
}

int HexPairToByte(const char* hex)
{
    const int hi = HexCharToNibble(hex[0]);
    const int lo = HexCharToNibble(hex[1]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

int32_t DecodeRegisterValue(const uint8_t* bytes, int count, int& pos, bool adjustToWord, const Variant& typeCode,
                            Variant& value)
{
    int64_t code = 0;
    try {
        if (!typeCode.isNumeric() || typeCode.type() == VarType::Bool)
            return mbcUnknownError;
        code = typeCode.asInteger();
    } catch (const VariantError&) {
        return mbcUnknownError;
    }
    const bool byteType = code == dtSignedByte || code == dtUnsignedByte;
    int size = 0;
    switch (code) {
    case dtSignedByte:
    case dtUnsignedByte:
        size = adjustToWord ? 2 : 1;
        break;
    case dtSignedWord:
    case dtUnsignedWord:
        size = 2;
        break;
    case dtSignedDoubleWord:
    case dtUnsignedDoubleWord:
    case dtSingle:
        size = 4;
        break;
    default:
        return mbcUnknownError;
    }
    if (pos < 0 || pos + size > count)
        return mbcUnknownError;
    if (byteType && adjustToWord)
        ++pos; // the register's high byte
    uint32_t raw = 0;
    for (int i = byteType ? 1 : size; i > 0; --i)
        raw = (raw << 8) | bytes[pos++];
    switch (code) {
    case dtSignedByte:
        value = Variant::i1(static_cast<int8_t>(raw));
        break;
    case dtUnsignedByte:
        value = Variant::ui1(static_cast<uint8_t>(raw));
        break;
    case dtSignedWord:
        value = Variant::i2(static_cast<int16_t>(raw));
        break;
    case dtUnsignedWord:
        value = Variant::ui2(static_cast<uint16_t>(raw));
        break;
    case dtSignedDoubleWord:
        value = Variant::i4(static_cast<int32_t>(raw));
        break;
    case dtUnsignedDoubleWord:
        value = Variant::ui4(raw);
        break;
    case dtSingle:
        if (((raw >> 23) & 0xFF) == 0xFF)
            return mbcWrongFloat;
        value = Variant::r4(std::bit_cast<float>(raw));
        break;
    }
    return mbcOK;
}

void TModbusCodec::PutFrameByte(uint8_t* frame, bool ascii, uint8_t b, int& pos)
{
    if (pos + (ascii ? 1 : 0) >= kModbusFrameLimit)
        throw TFrameOverflow();
    if (ascii) {
        ByteToHex(b, reinterpret_cast<char*>(frame + pos));
        pos += 2;
    } else {
        frame[pos++] = b;
    }
}

void TModbusCodec::PutRegisterValues(const Variant& value, uint8_t* frame, bool ascii, bool adjustToWord, int& pos)
{
    switch (value.type()) {
    case VarType::I1:
    case VarType::UI1:
        if (adjustToWord)
            PutFrameByte(frame, ascii, 0, pos);
        PutFrameByte(frame, ascii, static_cast<uint8_t>(value.asInteger()), pos);
        break;
    case VarType::I2:
    case VarType::UI2:
        PutBigEndian(frame, ascii, static_cast<uint32_t>(value.asInteger()), 2, pos);
        break;
    case VarType::I4:
    case VarType::UI4:
        PutBigEndian(frame, ascii, static_cast<uint32_t>(value.asInteger()), 4, pos);
        break;
    case VarType::R4:
        PutBigEndian(frame, ascii, std::bit_cast<uint32_t>(static_cast<float>(value.asDouble())), 4, pos);
        break;
    case VarType::ArrayOfByte:
    case VarType::ArrayOfVariant:
        for (const Variant& e : ArrayElements(value))
            PutRegisterValues(e, frame, ascii, adjustToWord, pos);
        break;
    default:
        throw std::invalid_argument("a register value of no register type");
    }
}

void TModbusCodec::PutCoilValues(const Variant& value, uint8_t* frame, bool ascii, uint8_t funNumber, int& pos)
{
    const bool isArray = value.isArray();
    const std::vector<Variant> coils = isArray ? ArrayElements(value) : std::vector<Variant>{value};
    if (funNumber == 5) {
        const bool on = !coils.empty() && coils.front().asBool();
        PutWord(frame, ascii, on ? 0xFF00 : 0x0000, pos);
        return;
    }
    if (!isArray) {
        PutFrameByte(frame, ascii, value.asBool() ? 1 : 0, pos);
        return;
    }
    uint8_t packed = 0;
    for (size_t i = 0; i < coils.size(); ++i) {
        if (coils[i].asBool())
            packed |= static_cast<uint8_t>(1u << (i % 8));
        if (i % 8 == 7 || i + 1 == coils.size()) {
            PutFrameByte(frame, ascii, packed, pos);
            packed = 0;
        }
    }
}

int TModbusCodec::BuildRequest(uint8_t* frame, const TModbusRequest& task) const
{
    if (task.Mode != mbcRTU && task.Mode != mbcASCII)
        return -1;
    const bool ascii = task.Mode == mbcASCII;
    int pos = 0;
    try {
        if (ascii)
            frame[pos++] = ':';
        PutFrameByte(frame, ascii, task.Address, pos);
        PutFrameByte(frame, ascii, task.FunNumber, pos);
        PutRequestData(frame, ascii, task, pos);
    } catch (const std::exception&) {
        return -1;
    }
    if (ascii) {
        ByteToHex(CalcLRC(reinterpret_cast<const char*>(frame + 1), pos - 1), reinterpret_cast<char*>(frame + pos));
        pos += 2;
        frame[pos++] = '\r';
        frame[pos++] = '\n';
    } else {
        const uint16_t crc = CalcCRC16(frame, pos);
        frame[pos++] = static_cast<uint8_t>(crc);
        frame[pos++] = static_cast<uint8_t>(crc >> 8);
    }
    return pos;
}

uint8_t TModbusCodec::PacketOptions(const TModbusRequest& task)
{
    const uint8_t dataBits = task.Mode == mbcRTU ? 3 : 2; // eight bits in RTU, seven in ASCII
    return static_cast<uint8_t>(dataBits | ParityOptionWord(task.LineParity));
}

int32_t TModbusCodec::CheckAnswer(std::span<const uint8_t> answer, const TModbusRequest& task, int32_t qid,
                                  Variant& answerArray)
{
    Variant value;
    int32_t result = mbcOK;
    if (task.AnswerExpected()) {
        if (task.Mode == mbcRTU) {
            const int n = static_cast<int>(answer.size());
            if (n < 4) {
                result = mbcNoAnswer;
            } else if (CalcCRC16(answer.data(), n - 2) != (answer[n - 2] | answer[n - 1] << 8)) {
                result = mbcCheckSumError;
            } else {
                result = ParseAnswerPdu(answer.data(), n - 2, task, value);
            }
        } else {
            result = CheckAsciiAnswer(answer, task, value);
        }
    }
    if (result != mbcOK)
        value = Variant();
    answerArray = MakeAnswerArray(task, qid, std::move(value), result);
    return result;
}

int32_t TModbusCodec::CheckAsciiAnswer(std::span<const uint8_t> answer, const TModbusRequest& task, Variant& value)
{
    const int len = static_cast<int>(answer.size());
    if (len == 0)
        return mbcNoAnswer;
    if (len < 9 || len % 2 == 0)
        return mbcNotEnoughData;
    if (answer[0] != ':' || answer[len - 2] != '\r' || answer[len - 1] != '\n')
        return mbcNotEnoughData;
    const char* hex = reinterpret_cast<const char*>(answer.data() + 1);
    const int hexCount = len - 3;
    for (int i = 0; i < hexCount; ++i)
        if (HexCharToNibble(hex[i]) < 0)
            return mbcNotEnoughData;
    const int pairs = (len - 5) / 2;
    if (pairs > static_cast<int>(DecodeBuffer.size()))
        return mbcNotEnoughData;
    if (CalcLRC(hex, len - 5) != HexPairToByte(hex + len - 5))
        return mbcCheckSumError;
    for (int i = 0; i < pairs; ++i)
        DecodeBuffer[static_cast<size_t>(i)] = static_cast<uint8_t>(HexPairToByte(hex + 2 * i));
    return ParseAnswerPdu(DecodeBuffer.data(), pairs, task, value);
}

int32_t TModbusCodec::ParseAnswerPdu(const uint8_t* b, int n, const TModbusRequest& t, Variant& value)
{
    if (n < 2)
        return mbcNotEnoughData;
    if (b[0] != t.Address)
        return mbcWrongAddr;
    if ((b[1] & 0x7F) != t.FunNumber)
        return mbcWrongFunNumber;
    if (b[1] & 0x80)
        return n < 3 ? mbcNotEnoughData : ExceptionResult(b[2]);
    try {
        switch (t.Kind) {
        case mbkRawExchange:
            value = Variant::bytes(std::vector<uint8_t>(b + 2, b + n));
            return mbcOK;
        case mbkDeviceName:
            if (!ByteCountIs(b, n, n - 3))
                return mbcNotEnoughData;
            value = Variant::str(text::cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(b + 3),
                                                                     static_cast<size_t>(b[2]))));
            return mbcOK;
        case mbkWriteHoldRegs:
        case mbkWriteCoils:
            return n == 6 && IsWriteEcho(b, t) ? mbcOK : mbcNotEnoughData;
        case mbkReadCoils:
        case mbkReadInputBins:
            if (!ByteCountIs(b, n, t.ItemSize) || t.Count < 1 || t.Count > 8 * int64_t{b[2]})
                return mbcNotEnoughData;
            value = DecodeCoils(b + 3, t.Count);
            return mbcOK;
        case mbkReadStatus:
            if (n != 3)
                return mbcNotEnoughData;
            value = Variant::ui1(b[2]);
            return mbcOK;
        case mbkDiagnostics:
            if (n != 6)
                return mbcNotEnoughData;
            value = Variant::array({Variant::ui2(static_cast<uint16_t>(b[2] << 8 | b[3])),
                                    Variant::ui2(static_cast<uint16_t>(b[4] << 8 | b[5]))});
            return mbcOK;
        case mbkReadHoldRegs:
        case mbkReadInputRegs:
        case mbkArchiveByTimeFields:
        case mbkArchiveByIndex:
        case mbkArchiveByDateTime:
            if (!ByteCountIs(b, n, int64_t{t.Count} * t.ItemSize + t.OddByte))
                return mbcNotEnoughData;
            return DecodeRegisters(b, n, t, value);
        default:
            return mbcUnknownError;
        }
    } catch (const std::exception&) {
        return mbcUnknownError;
    }
}

} // namespace brenmo::srv
