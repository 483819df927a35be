#pragma once
// Classification of the firmware version texts that devices and bench modules answer to the
// device-name request: the device type (FVersionID) that selects a device's model, frames
// and settings, and the kind of a bench module.

#include <QString>

#include <cstdint>

namespace brenmo::zeb {

// Device types. kNoVersion: no version set yet.
inline constexpr std::uint8_t kNoVersion = 255;

// The device type of a firmware text; an unknown or failed answer counts as type 3.
std::uint8_t DeviceTypeFromVersion(const QString& version);

// Kinds of the modules a bench search finds.
enum TModuleKind : std::uint8_t {
    mkFrequency = 4,  // frequency/pulse module (GIX)
    mkCurrent = 5,    // current module (GKX)
    mkResistance = 6, // resistance module (GRX)
    mkOther = 8,
};

TModuleKind ModuleKindFromVersion(const QString& version);

} // namespace brenmo::zeb
