#pragma once
// A Modbus slave device: the four data spaces, a status byte (function 7), a device name
// (function 17, sent in Windows-1251), diagnostics (function 8, sub-functions 0 and 1) and
// archives (user function 65). The plain "modbus" personality is this class; richer
// personalities derive from it and react to writes or serve further functions.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sim/device.h"
#include "sim/device_archive.h"
#include "sim/modbus_checksum.h"
#include "sim/register_bank.h"

namespace brenmo::sim {

namespace modbus {
// Exception codes a device answers with.
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalAddress = 2;
inline constexpr std::uint8_t kIllegalValue = 3;
inline constexpr std::uint8_t kDeviceFailure = 4;
inline constexpr std::uint8_t kBusy = 6;

Bytes exceptionPdu(std::uint8_t function, std::uint8_t code);
} // namespace modbus

class ModbusDevice : public Device {
public:
    explicit ModbusDevice(int address) : Device(address) {}

    RegisterBank& bank() { return bank_; }
    const RegisterBank& bank() const { return bank_; }
    std::uint8_t status() const { return status_; }
    void setStatus(std::uint8_t status) { status_ = status; }
    DeviceArchive* archive(int number);

    // Serves one request PDU (function code and data). The answer PDU, or nothing when the
    // device keeps silent (a broadcast, or a personality's choice).
    virtual std::optional<Bytes> serve(std::span<const std::uint8_t> pdu, bool broadcast);

    // Directives: holding/input/coil/discrete ADDR[..END] [=] VALUES..., status BYTE,
    // archive N [fields=..] [period=..], record N VALUES...; others go to Device.
    bool configure(const Directive& directive, std::string& error) override;
    // Commands: get SPACE ADDR [COUNT] [TYPE], set SPACE ADDR VALUES... (acted on as a client's
    // write), status [BYTE],
    // record N VALUES...; others go to Device.
    std::optional<std::string> control(const std::vector<std::string>& words) override;

protected:
    // Called after a client wrote registers or coils, so a personality can act on them.
    virtual void written(Space /*space*/, std::uint16_t /*start*/, std::uint16_t /*count*/) {}
    // Functions the standard set does not know; the default answers "illegal function".
    virtual std::optional<Bytes> serveOther(std::span<const std::uint8_t> pdu, bool broadcast);

private:
    Bytes readBits(Space space, std::span<const std::uint8_t> pdu);
    Bytes readRegisters(Space space, std::span<const std::uint8_t> pdu);
    Bytes writeCoil(std::span<const std::uint8_t> pdu);
    Bytes writeRegister(std::span<const std::uint8_t> pdu);
    Bytes writeCoils(std::span<const std::uint8_t> pdu);
    Bytes writeRegisters(std::span<const std::uint8_t> pdu);
    Bytes diagnostics(std::span<const std::uint8_t> pdu);
    Bytes reportName() const;
    Bytes readArchive(std::span<const std::uint8_t> pdu);
    struct WrittenRange {
        Space space = Space::Holding;
        std::uint16_t start = 0;
        std::uint16_t count = 0;
    };
    std::string readForControl(const std::vector<std::string>& words) const;
    bool defineRange(const std::vector<std::string>& words, std::string& error, WrittenRange* range = nullptr);

    RegisterBank bank_;
    std::uint8_t status_ = 0;
    std::map<int, DeviceArchive> archives_;
};

} // namespace brenmo::sim
