#include "sim/modbus_device.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text_codec.h"
#include "sim/register_values.h"

namespace brenmo::sim {

namespace modbus {
Bytes exceptionPdu(std::uint8_t function, std::uint8_t code)
{
    return Bytes{static_cast<std::uint8_t>(function | 0x80), code};
}
} // namespace modbus

namespace {

std::uint16_t word(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

void putWord(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// Longest name a function 17 answer can carry: the byte count is one byte, and an RTU frame
// holds at most 256 bytes with address, function, count and CRC.
constexpr std::size_t kMaxNameBytes = 251;

} // namespace

DeviceArchive* ModbusDevice::archive(int number)
{
    auto it = archives_.find(number);
    return it == archives_.end() ? nullptr : &it->second;
}

std::optional<Bytes> ModbusDevice::serve(std::span<const std::uint8_t> pdu, bool broadcast)
{
    if (pdu.empty())
        return std::nullopt;
    Bytes answer;
    switch (pdu[0]) {
    case 1: answer = readBits(Space::Coil, pdu); break;
    case 2: answer = readBits(Space::Discrete, pdu); break;
    case 3: answer = readRegisters(Space::Holding, pdu); break;
    case 4: answer = readRegisters(Space::Input, pdu); break;
    case 5: answer = writeCoil(pdu); break;
    case 6: answer = writeRegister(pdu); break;
    case 7: answer = pdu.size() == 1 ? Bytes{7, status_} : modbus::exceptionPdu(7, modbus::kIllegalValue); break;
    case 8: answer = diagnostics(pdu); break;
    case 15: answer = writeCoils(pdu); break;
    case 16: answer = writeRegisters(pdu); break;
    case 17: answer = pdu.size() == 1 ? reportName() : modbus::exceptionPdu(17, modbus::kIllegalValue); break;
    case 65: answer = readArchive(pdu); break;
    default: return serveOther(pdu, broadcast);
    }
    if (broadcast)
        return std::nullopt; // writes were applied; a broadcast is never answered
    return answer;
}

std::optional<Bytes> ModbusDevice::serveOther(std::span<const std::uint8_t> pdu, bool broadcast)
{
    if (broadcast)
        return std::nullopt;
    return modbus::exceptionPdu(pdu[0], modbus::kIllegalFunction);
}

Bytes ModbusDevice::readBits(Space space, std::span<const std::uint8_t> pdu)
{
    std::uint8_t fn = pdu[0];
    if (pdu.size() != 5)
        return modbus::exceptionPdu(fn, modbus::kIllegalValue);
    std::uint16_t start = word(pdu, 1), count = word(pdu, 3);
    if (count < 1 || count > 2000)
        return modbus::exceptionPdu(fn, modbus::kIllegalValue);
    if (!bank_.defined(space, start, count))
        return modbus::exceptionPdu(fn, modbus::kIllegalAddress);
    Bytes out{fn, static_cast<std::uint8_t>((count + 7) / 8)};
    out.resize(2 + out[1], 0);
    for (std::uint16_t i = 0; i < count; ++i)
        if (bank_.get(space, static_cast<std::uint16_t>(start + i)))
            out[2 + i / 8] |= static_cast<std::uint8_t>(1 << (i % 8));
    return out;
}

Bytes ModbusDevice::readRegisters(Space space, std::span<const std::uint8_t> pdu)
{
    std::uint8_t fn = pdu[0];
    if (pdu.size() != 5)
        return modbus::exceptionPdu(fn, modbus::kIllegalValue);
    std::uint16_t start = word(pdu, 1), count = word(pdu, 3);
    if (count < 1 || count > 125)
        return modbus::exceptionPdu(fn, modbus::kIllegalValue);
    if (!bank_.defined(space, start, count))
        return modbus::exceptionPdu(fn, modbus::kIllegalAddress);
    Bytes out{fn, static_cast<std::uint8_t>(count * 2)};
    for (std::uint16_t i = 0; i < count; ++i)
        putWord(out, bank_.get(space, static_cast<std::uint16_t>(start + i)));
    return out;
}

Bytes ModbusDevice::writeCoil(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() != 5)
        return modbus::exceptionPdu(5, modbus::kIllegalValue);
    std::uint16_t address = word(pdu, 1), value = word(pdu, 3);
    if (value != 0xFF00 && value != 0x0000)
        return modbus::exceptionPdu(5, modbus::kIllegalValue);
    if (!bank_.defined(Space::Coil, address, 1))
        return modbus::exceptionPdu(5, modbus::kIllegalAddress);
    bank_.set(Space::Coil, address, value == 0xFF00);
    written(Space::Coil, address, 1);
    return Bytes(pdu.begin(), pdu.end());
}

Bytes ModbusDevice::writeRegister(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() != 5)
        return modbus::exceptionPdu(6, modbus::kIllegalValue);
    std::uint16_t address = word(pdu, 1);
    if (!bank_.defined(Space::Holding, address, 1))
        return modbus::exceptionPdu(6, modbus::kIllegalAddress);
    bank_.set(Space::Holding, address, word(pdu, 3));
    written(Space::Holding, address, 1);
    return Bytes(pdu.begin(), pdu.end());
}

Bytes ModbusDevice::writeCoils(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 6)
        return modbus::exceptionPdu(15, modbus::kIllegalValue);
    std::uint16_t start = word(pdu, 1), count = word(pdu, 3);
    std::uint8_t byteCount = pdu[5];
    if (count < 1 || count > 1968 || byteCount != (count + 7) / 8 || pdu.size() != 6u + byteCount)
        return modbus::exceptionPdu(15, modbus::kIllegalValue);
    if (!bank_.defined(Space::Coil, start, count))
        return modbus::exceptionPdu(15, modbus::kIllegalAddress);
    for (std::uint16_t i = 0; i < count; ++i)
        bank_.set(Space::Coil, static_cast<std::uint16_t>(start + i), (pdu[6 + i / 8] >> (i % 8)) & 1);
    written(Space::Coil, start, count);
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

Bytes ModbusDevice::writeRegisters(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 6)
        return modbus::exceptionPdu(16, modbus::kIllegalValue);
    std::uint16_t start = word(pdu, 1), count = word(pdu, 3);
    std::uint8_t byteCount = pdu[5];
    if (count < 1 || count > 123 || byteCount != count * 2 || pdu.size() != 6u + byteCount)
        return modbus::exceptionPdu(16, modbus::kIllegalValue);
    if (!bank_.defined(Space::Holding, start, count))
        return modbus::exceptionPdu(16, modbus::kIllegalAddress);
    for (std::uint16_t i = 0; i < count; ++i)
        bank_.set(Space::Holding, static_cast<std::uint16_t>(start + i), word(pdu, 6 + 2 * i));
    written(Space::Holding, start, count);
    return Bytes(pdu.begin(), pdu.begin() + 5);
}

Bytes ModbusDevice::diagnostics(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() != 5)
        return modbus::exceptionPdu(8, modbus::kIllegalValue);
    std::uint16_t sub = word(pdu, 1);
    // 0 returns the query data; 1 restarts communications, which for a simulated device
    // has nothing to restart, and echoes the request too.
    if (sub != 0 && sub != 1)
        return modbus::exceptionPdu(8, modbus::kIllegalFunction);
    return Bytes(pdu.begin(), pdu.end());
}

Bytes ModbusDevice::reportName() const
{
    std::string text = brenmo::text::utf8ToCp1251(name());
    if (text.size() > kMaxNameBytes)
        text.resize(kMaxNameBytes);
    Bytes out;
    out.reserve(2 + text.size());
    out.push_back(17);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    for (char c : text)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Request: archive number (2), record count (2), selector (1): 1 then second, minute, hour,
// day, month, two-digit year; 0 then the first record's index (2). Answer: the byte count and
// the records back to back.
Bytes ModbusDevice::readArchive(std::span<const std::uint8_t> pdu)
{
    if (pdu.size() < 6)
        return modbus::exceptionPdu(65, modbus::kIllegalValue);
    int number = word(pdu, 1);
    std::size_t count = word(pdu, 3);
    std::uint8_t selector = pdu[5];
    if ((selector == 1 && pdu.size() != 12) || (selector == 0 && pdu.size() != 8) || selector > 1)
        return modbus::exceptionPdu(65, modbus::kIllegalValue);
    DeviceArchive* arch = archive(number);
    if (!arch)
        return modbus::exceptionPdu(65, modbus::kIllegalAddress);
    if (count < 1 || count * arch->recordSize() > 255)
        return modbus::exceptionPdu(65, modbus::kIllegalValue);
    std::optional<std::size_t> first;
    if (selector == 1) {
        auto t = timeFromFields(2000 + pdu[11], pdu[10], pdu[9], pdu[8], pdu[7], pdu[6]);
        if (!t)
            return modbus::exceptionPdu(65, modbus::kIllegalValue);
        first = arch->findFrom(*t);
    } else if (std::size_t index = word(pdu, 6); index < arch->size()) {
        first = index;
    }
    if (!first)
        return modbus::exceptionPdu(65, modbus::kIllegalAddress);
    // Fewer records than asked for when the archive ends: the device sends what it has.
    std::size_t last = std::min(arch->size(), *first + count);
    Bytes out{65, static_cast<std::uint8_t>((last - *first) * arch->recordSize())};
    for (std::size_t i = *first; i < last; ++i)
        out.insert(out.end(), arch->record(i).begin(), arch->record(i).end());
    return out;
}

bool ModbusDevice::defineRange(const std::vector<std::string>& w, std::string& error, WrittenRange* range)
{
    Space space = *parseSpace(w[0]);
    if (w.size() < 3) {
        error = fmt::format("usage: {} ADDR[..END] [=] VALUES...", w[0]);
        return false;
    }
    std::string_view where = w[1];
    std::size_t dots = where.find("..");
    auto start = parseInteger(where.substr(0, dots), 0, 65535);
    auto end = dots == std::string_view::npos ? start : parseInteger(where.substr(dots + 2), 0, 65535);
    if (!start || !end || *end < *start) {
        error = fmt::format("bad address \"{}\"", where);
        return false;
    }
    std::vector<std::uint16_t> values;
    for (std::size_t i = (w[2] == "=" ? 3 : 2); i < w.size(); ++i)
        if (!appendRegisters(w[i], values, error))
            return false;
    if (values.empty()) {
        error = "values missing";
        return false;
    }
    if (dots != std::string_view::npos) {
        // A range with one value is filled with it; else the values must fill it exactly.
        std::size_t span = static_cast<std::size_t>(*end - *start + 1);
        if (values.size() == 1)
            values.assign(span, values[0]);
        else if (values.size() != span) {
            error = fmt::format("{} values for {} addresses", values.size(), span);
            return false;
        }
    }
    if (!bank_.define(space, static_cast<std::uint16_t>(*start), values)) {
        error = "values pass the end of the address space";
        return false;
    }
    if (range)
        *range = {space, static_cast<std::uint16_t>(*start), static_cast<std::uint16_t>(std::min<std::size_t>(values.size(), 0xFFFF))};
    return true;
}

bool ModbusDevice::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (parseSpace(w[0]))
        return defineRange(w, error);
    if (w[0] == "status" && w.size() == 2) {
        auto v = parseInteger(w[1], 0, 255);
        if (!v) {
            error = fmt::format("bad status \"{}\"", w[1]);
            return false;
        }
        status_ = static_cast<std::uint8_t>(*v);
        return true;
    }
    if (w[0] == "archive" && w.size() >= 2) {
        auto n = parseInteger(w[1], 0, 65535);
        if (!n) {
            error = fmt::format("bad archive number \"{}\"", w[1]);
            return false;
        }
        return archives_[static_cast<int>(*n)].configure({w.begin() + 2, w.end()}, error);
    }
    if (w[0] == "record" && w.size() >= 2) {
        auto n = parseInteger(w[1], 0, 65535);
        DeviceArchive* arch = n ? archive(static_cast<int>(*n)) : nullptr;
        if (!arch) {
            error = fmt::format("no archive \"{}\"", w[1]);
            return false;
        }
        return arch->addRecord({w.begin() + 2, w.end()}, error);
    }
    return Device::configure(d, error);
}

std::string ModbusDevice::readForControl(const std::vector<std::string>& w) const
{
    const char* usage = "error usage: get SPACE ADDR [COUNT] [u16|i16|u32|i32|f32]";
    if (w.size() < 3 || w.size() > 5)
        return usage;
    std::optional<Space> space = parseSpace(w[1]);
    std::optional<long long> start = parseInteger(w[2], 0, 65535);
    std::optional<long long> count = w.size() >= 4 ? parseInteger(w[3], 1, 65536) : 1LL;
    std::optional<ValueType> type = w.size() >= 5 ? parseValueType(w[4]) : ValueType::U16;
    if (!space.has_value() || !start.has_value() || !count.has_value() || !type.has_value())
        return usage;
    std::size_t regs = static_cast<std::size_t>(count.value() * registersOf(type.value()));
    auto first = static_cast<std::uint16_t>(start.value());
    if (!bank_.defined(space.value(), first, regs))
        return "error address not defined";
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i < regs; ++i)
        values.push_back(bank_.get(space.value(), static_cast<std::uint16_t>(first + i)));
    return "ok " + formatRegisters(values, type.value());
}

std::optional<std::string> ModbusDevice::control(const std::vector<std::string>& w)
{
    if (w.empty())
        return std::nullopt;
    std::string error;
    if (w[0] == "get")
        return readForControl(w);
    if (w[0] == "set") {
        // Setting through the control channel defines the addresses when they are new, so a
        // test can add registers to a running device; the device then acts on the values as
        // on a client's write.
        std::vector<std::string> rest(w.begin() + 1, w.end());
        if (rest.empty() || !parseSpace(rest[0]))
            return std::string("error usage: set SPACE ADDR[..END] VALUES...");
        WrittenRange range;
        if (!defineRange(rest, error, &range))
            return "error " + error;
        written(range.space, range.start, range.count);
        return std::string("ok");
    }
    if (w[0] == "status") {
        if (w.size() == 1)
            return fmt::format("ok {}", status_);
        if (!configure(Directive{0, w}, error))
            return "error " + error;
        return std::string("ok");
    }
    if (w[0] == "record") {
        if (!configure(Directive{0, w}, error))
            return "error " + error;
        return std::string("ok");
    }
    return Device::control(w);
}

} // namespace brenmo::sim
