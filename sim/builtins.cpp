// Every protocol and device personality built into the simulator. A new personality adds its
// registration here (one call), next to the family it speaks.

#include "sim/bitbus/bitbus_device.h"
#include "sim/bitbus/bitbus_protocol.h"
#include "sim/hayes_modem.h"
#include "sim/modbus_device.h"
#include "sim/lum/lum_device.h"
#include "sim/modbus_slave_protocol.h"
#include "sim/modules/gix_device.h"
#include "sim/modules/gkx_device.h"
#include "sim/modules/grx_device.h"
#include "sim/nork020/nork020_device.h"
#include "sim/nork010m/nork010m_device.h"
#include "sim/nork03x/nork03x_device.h"
#include "sim/nork022/nork022p_device.h"
#include "sim/nork022/nork022s_device.h"
#include "sim/nork022/stend20m_device.h"
#include "sim/nork024/nork024p_device.h"
#include "sim/nork024/nork024s_device.h"
#include "sim/programmer/programmer_device.h"
#include "sim/px2/px2_device.h"
#include "sim/px2/px2p_device.h"
#include "sim/registry.h"
#include "sim/tftp_modbus_device.h"
#include "sim/zt/zt_device.h"

namespace brenmo::sim {

void registerBuiltins(Registry& r)
{
    r.addProtocol({"rtu", "modbus", "Modbus RTU slave framing (CRC-16)",
                   [](LinePort& port) { return std::make_unique<ModbusRtuProtocol>(port); }});
    r.addProtocol({"ascii", "modbus", "Modbus ASCII slave framing (LRC)",
                   [](LinePort& port) { return std::make_unique<ModbusAsciiProtocol>(port); }});

    r.addProtocol({"bitbus", "bitbus", "BitBus on an RS-232 line (one device, zero bytes first)",
                   [](LinePort& port) { return std::make_unique<BitBusProtocol>(port, BitBusProtocol::Link::RS232); }});
    r.addProtocol({"bitbus485", "bitbus", "BitBus on an RS-422/RS-485 bus (address byte first)",
                   [](LinePort& port) { return std::make_unique<BitBusProtocol>(port, BitBusProtocol::Link::RS485); }});
    r.addPersonality({"bitbus", "bitbus", "BitBus device: parameters by code and sub-index, memory, run commands",
                      [](int address) { return std::make_unique<BitBusDevice>(address); }});

    r.addPersonality({"nork010m", "bitbus", "010m heat calculator: parameters by read/write number and point sub-index, measuring its wired inputs",
                      [](int address) { return std::make_unique<Nork010mDevice>(address); }, {}, Nork010mDevice::inputs()});
    r.addPersonality({"modbus", "modbus", "plain Modbus device: registers, coils, status, name, archives",
                      [](int address) { return std::make_unique<ModbusDevice>(address); }});

    r.addProtocol({"hayes", "modbus", "Hayes modem in front of Modbus RTU devices (AT commands, dial, +++)",
                   [](LinePort& port) { return std::make_unique<HayesModemProtocol>(port); }});
    r.addPersonality({"hayes-modem", "modbus", "the modem of a hayes line: dial results, guard time, carrier loss",
                      [](int address) { return std::make_unique<HayesModemDevice>(address); }});
    r.addPersonality({"nork020", "modbus", "020 heat calculator, type=1|7 serial=N: six points measuring their wired inputs",
                      [](int address) { return std::make_unique<Nork020Device>(address); }, {}, Nork020Device::inputs()});
    r.addPersonality({"nork03x", "modbus", "03x heat calculator, type=2|3 serial=N: three channels, EEPROM counters, archives 0 and 2",
                      [](int address) { return std::make_unique<Nork03xDevice>(address); }, {}, Nork03xDevice::inputs()});
    r.addPersonality({"zt", "modbus", "ZT temperature module: three thermometer channels with quadratic corrections",
                      [](int address) { return std::make_unique<ZtDevice>(address); }, {}, ZtDevice::inputs()});
    r.addPersonality({"lum", "modbus", "LUM device (82.01): a thermometer, two current inputs, a pulse input, EEPROM counters",
                      [](int address) { return std::make_unique<LumDevice>(address); }, {}, LumDevice::inputs()});
    r.addPersonality({"nork022p", "modbus", "022 primary board (76.20), serial=N: six channels measuring against their reference resistors",
                      [](int address) { return std::make_unique<Nork022pDevice>(address); }, {}, Nork022pDevice::inputs()});
    r.addPersonality({"nork022s", "modbus", "022/023/027 calculator board, type=5|6: the 020m on moved corrections, Kr/Ki, transit to its primary board",
                      [](int address) { return std::make_unique<Nork022sDevice>(address); }, Nork022sDevice::outputs(), Nork020Device::inputs()});
    r.addPersonality({"stend20m", "modbus", "bench control board (a 020m): test mode, a pin tripping a primary board's supply protection, PE6, transit",
                      [](int address) { return std::make_unique<Stend20mDevice>(address); }, Stend20mDevice::outputs(), Nork020Device::inputs()});
    r.addPersonality({"nork024p", "modbus", "024 primary board (76.31), serial=N: six resistance and current inputs with quadratic corrections, nine pulse inputs",
                      [](int address) { return std::make_unique<Nork024pDevice>(address); }, {}, Nork024pDevice::inputs()});
    r.addPersonality({"nork024s", "modbus", "024 calculator board (76.30), serial=N mode=N: six channels, verification and PI commands, volume in m³",
                      [](int address) { return std::make_unique<Nork024sDevice>(address); }, {}, Nork024sDevice::inputs()});
    r.addPersonality({"px2p", "modbus", "PX2 measuring board (76.21), serial=N: the 022 primary board with a fuse, six discrete inputs and outputs, channel 3 frequency",
                      [](int address) { return std::make_unique<Px2pDevice>(address); }, {}, Nork022pDevice::inputs()});
    r.addPersonality({"px2", "modbus", "PX2 device (76.11): six thermometers by sensor codes, a fuse, two flow inputs in m³/h",
                      [](int address) { return std::make_unique<Px2Device>(address); }, {}, Px2Device::inputs()});
    r.addPersonality({"programmer", "modbus", "programmer unit: flashes the linked board on a write of 32 to byte 3, busy meanwhile, then its status bits",
                      [](int address) { return std::make_unique<ProgrammerDevice>(address); }, ProgrammerDevice::outputs()});
    r.addPersonality({"gix", "modbus", "frequency/pulse generator module (ГИХ 64.11): four channels, waves or pulse trains",
                      [](int address) { return std::make_unique<GixDevice>(address); }, GixDevice::outputs()});
    r.addPersonality({"gkx", "modbus", "current module (ГКХ 64.12): three loop currents in mA, deviation gain/offset per channel",
                      [](int address) { return std::make_unique<GkxDevice>(address); }, GkxDevice::outputs()});
    r.addPersonality({"grx", "modbus", "resistance module (ГРХ-2 64.45): two channels of twelve platinum reference resistors",
                      [](int address) { return std::make_unique<GrxDevice>(address); }, GrxDevice::outputs()});
    r.addPersonality({"tftp-modbus", "modbus", "Modbus device also reached by TFTP read requests on loopback",
                      [](int address) { return std::make_unique<TftpModbusDevice>(address); }});
}

} // namespace brenmo::sim
