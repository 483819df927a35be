#include "sim/modbus_slave_protocol.h"

#include <algorithm>

#include <fmt/format.h>

#include "sim/modbus_device.h"

namespace brenmo::sim {
namespace {

// RTU frames are at most 256 bytes, ASCII frames 513 characters; anything longer is noise.
constexpr std::size_t kMaxRtuFrame = 256;
constexpr std::size_t kMaxAsciiFrame = 513;
constexpr std::chrono::milliseconds kMinGap{20};

Bytes applyFault(const Fault& fault, std::span<const std::uint8_t> request, Bytes answer)
{
    switch (fault.kind) {
    case FaultKind::Exception:
        return modbus::exceptionPdu(request[0], static_cast<std::uint8_t>(fault.argument));
    case FaultKind::WrongFunction:
        answer[0] = fault.argument >= 0 ? static_cast<std::uint8_t>(fault.argument)
                                        : static_cast<std::uint8_t>((answer[0] & 0x80) | ((answer[0] & 0x7F) % 0x7F + 1));
        return answer;
    case FaultKind::ShortAnswer:
        if (answer.size() > 1)
            answer.pop_back();
        return answer;
    case FaultKind::LongAnswer:
        answer.push_back(0);
        return answer;
    case FaultKind::NanSingle: {
        // Register data follow the byte count; the argument picks the register.
        std::size_t at = 2 + 2 * static_cast<std::size_t>(std::max(fault.argument, 0));
        static constexpr std::uint8_t nan[] = {0x7F, 0xC0, 0x00, 0x00};
        if (answer[0] < 0x80 && at + 4 <= answer.size())
            std::copy(std::begin(nan), std::end(nan), answer.begin() + static_cast<long>(at));
        return answer;
    }
    default:
        return answer;
    }
}

} // namespace

void ModbusSlaveProtocol::dispatch(std::span<const std::uint8_t> body, std::size_t requestChars)
{
    int address = body[0];
    auto pdu = body.subspan(1);
    if (pdu.empty())
        return;
    if (address == 0) {
        for (Device* d : port_.devices())
            if (auto* m = dynamic_cast<ModbusDevice*>(d)) {
                ++m->counters().requests;
                m->serve(pdu, true);
            }
        return;
    }
    auto* device = dynamic_cast<ModbusDevice*>(port_.deviceAt(address));
    if (!device)
        return; // another station of the bus, or nobody: not ours to answer
    ++device->counters().requests;
    device->logRequest(pdu);
    std::optional<Bytes> answer = device->serve(pdu, false);
    if (!answer || answer->empty())
        return;
    Fault fault = device->faults().takeForAnswer();
    if (fault.kind == FaultKind::Silence) {
        port_.trace(fmt::format("{} {}: silent by fault", port_.lineName(), address));
        return;
    }
    Bytes out = applyFault(fault, pdu, std::move(*answer));
    int answerAddress = address;
    if (fault.kind == FaultKind::OtherAddress)
        answerAddress = fault.argument >= 0 ? fault.argument : address % 247 + 1;
    out.insert(out.begin(), static_cast<std::uint8_t>(answerAddress));
    ++device->counters().answers;
    port_.send(frame(out, fault.kind == FaultKind::BadChecksum), requestChars, device->faults().delay());
}

ModbusRtuProtocol::ModbusRtuProtocol(LinePort& port)
    : ModbusSlaveProtocol(port)
    , gap_(std::max<std::chrono::nanoseconds>(port.format().charTime() * 7 / 2, kMinGap))
{
}

ModbusRtuProtocol::~ModbusRtuProtocol()
{
    if (gapTimer_)
        port_.reactor().cancel(*gapTimer_);
}

std::optional<std::size_t> ModbusRtuProtocol::requestLength(std::span<const std::uint8_t> b)
{
    if (b.size() < 2)
        return 0;
    switch (b[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8:
        return 8;
    case 7: case 11: case 12: case 17:
        return 4;
    case 15: case 16:
        return b.size() < 7 ? 0 : 9 + std::size_t{b[6]};
    case 65:
        if (b.size() < 7)
            return 0;
        if (b[6] == 1)
            return 15;
        if (b[6] == 0)
            return 11;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

Bytes ModbusRtuProtocol::frame(std::span<const std::uint8_t> body, bool badChecksum) const
{
    Bytes f = rtuFrame(body);
    if (badChecksum)
        f[f.size() - 2] ^= 0x5A;
    return f;
}

void ModbusRtuProtocol::received(std::span<const std::uint8_t> bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    takeFrames();
    if (gapTimer_) {
        port_.reactor().cancel(*gapTimer_);
        gapTimer_.reset();
    }
    if (!buffer_.empty())
        gapTimer_ = port_.reactor().after(gap_, [this] {
            gapTimer_.reset();
            gapElapsed();
        });
}

void ModbusRtuProtocol::takeFrames()
{
    while (!buffer_.empty()) {
        auto length = requestLength(buffer_);
        if (!length || *length == 0 || buffer_.size() < *length)
            return; // wait for more bytes or for the gap
        std::span<const std::uint8_t> f(buffer_.data(), *length);
        if (crc16(f.first(f.size() - 2)) != (f[f.size() - 2] | f[f.size() - 1] << 8)) {
            port_.trace(fmt::format("{} rtu: bad CRC in {}", port_.lineName(), toHex(f)));
            return; // the gap will drop it: the next frame starts after silence
        }
        Bytes body(f.begin(), f.end() - 2);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(*length));
        dispatch(body, *length);
    }
}

void ModbusRtuProtocol::gapElapsed()
{
    // Silence ends the frame: a frame of a function whose length is not known is taken whole
    // (and answered "illegal function" when its CRC is right); anything else left is noise.
    Bytes f;
    f.swap(buffer_);
    if (f.size() < 4 || f.size() > kMaxRtuFrame || requestLength(f).has_value())
        return;
    if (crc16(std::span(f).first(f.size() - 2)) != (f[f.size() - 2] | f[f.size() - 1] << 8))
        return;
    std::size_t chars = f.size();
    f.resize(f.size() - 2);
    dispatch(f, chars);
}

void ModbusRtuProtocol::reset()
{
    buffer_.clear();
    if (gapTimer_) {
        port_.reactor().cancel(*gapTimer_);
        gapTimer_.reset();
    }
}

Bytes ModbusAsciiProtocol::frame(std::span<const std::uint8_t> body, bool badChecksum) const
{
    std::string f = asciiFrame(body);
    if (badChecksum) {
        std::uint8_t wrong = static_cast<std::uint8_t>(lrc(body) + 1);
        std::string pair = toHex(std::span(&wrong, 1));
        f.replace(f.size() - 4, 2, pair);
    }
    return Bytes(f.begin(), f.end());
}

void ModbusAsciiProtocol::received(std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t c : bytes) {
        if (c == ':') {
            buffer_.assign(1, ':');
            continue;
        }
        if (buffer_.empty())
            continue; // between frames
        buffer_.push_back(static_cast<char>(c));
        if (buffer_.size() > kMaxAsciiFrame) {
            buffer_.clear();
            continue;
        }
        if (c == '\n' && buffer_.size() >= 2 && buffer_[buffer_.size() - 2] == '\r')
            takeFrame();
    }
}

void ModbusAsciiProtocol::takeFrame()
{
    std::string f;
    f.swap(buffer_);
    std::size_t chars = f.size();
    auto bytes = fromHex(std::string_view(f).substr(1, f.size() - 3));
    if (!bytes || bytes->size() < 3) {
        port_.trace(fmt::format("{} ascii: malformed frame", port_.lineName()));
        return;
    }
    std::uint8_t check = bytes->back();
    bytes->pop_back();
    if (lrc(*bytes) != check) {
        port_.trace(fmt::format("{} ascii: bad LRC in {}", port_.lineName(), f.substr(0, f.size() - 2)));
        return;
    }
    dispatch(*bytes, chars);
}

} // namespace brenmo::sim
