#pragma once
// The registration point of the simulator: which protocols a line can speak and which device
// personalities exist. A personality names the protocol family it speaks (a Modbus device
// serves both RTU and ASCII lines); the bench file picks both by name.
//
// Adding a personality: derive from Device (or ModbusDevice), then add one register...() call
// to registerBuiltins() in builtins.cpp. See the simulator guide for an example.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/line_protocol.h"
#include "sim/signals/signal_kind.h"

namespace brenmo::sim {

struct ProtocolInfo {
    std::string name;   // as the bench file writes it: "rtu", "ascii"
    std::string family; // devices of this family can sit on the line: "modbus"
    std::string help;
    std::function<std::unique_ptr<LineProtocol>(LinePort&)> make;
};

struct PersonalityInfo {
    std::string name;   // the device's type in the bench file: "modbus"
    std::string family; // the protocol family it speaks
    std::string help;
    std::function<std::unique_ptr<Device>(int address)> make;
    std::vector<PortGroup> outputs; // what a bench module of this type drives ("r1", "f1"..)
    std::vector<PortGroup> inputs;  // what a device of this type measures ("rtd1".."rtd6", ..)
};

class Registry {
public:
    void addProtocol(ProtocolInfo info);
    void addPersonality(PersonalityInfo info);

    const ProtocolInfo* protocol(const std::string& name) const;
    const PersonalityInfo* personality(const std::string& name) const;

    const std::map<std::string, ProtocolInfo>& protocols() const { return protocols_; }
    const std::map<std::string, PersonalityInfo>& personalities() const { return personalities_; }

    // Every protocol and personality built into the program.
    static const Registry& builtins();

private:
    std::map<std::string, ProtocolInfo> protocols_;
    std::map<std::string, PersonalityInfo> personalities_;
};

// Fills a registry with everything the program has (builtins.cpp).
void registerBuiltins(Registry& registry);

} // namespace brenmo::sim
