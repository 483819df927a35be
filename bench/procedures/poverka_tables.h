#pragma once
// The fixed tables of the older verification engine: which model and name a device type
// gets, its family code, the channels a whole-device run covers and the pairs its device
// starts take, which module channel simulates a device channel's sensor, and the contract
// pressure of a channel. Plain functions, so every table is checked without a bench.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace brenmo::zeb {

// The engine's one model of each kind, in the order it keeps them.
enum class TModelSlot : std::uint8_t {
    Nork22Primary,
    Nork20,
    Nork10M,
    Nork30,
    Nork22Secondary,
    Lum,
    Nork24Primary,
    Nork24Secondary,
    Zt,
};
inline constexpr int kModelSlots = 9;

struct TDeviceChoice {
    TModelSlot model;
    QString name; // display name and prefix of the [Times] keys
};

// The model and name of device type VERSIONID; raises "FVersionID - ?" for a type without one.
TDeviceChoice DeviceChoice(std::uint8_t versionID);
// The family code: 0 03x, 1 the 02x calculators, 2 LUM, 3 ZT, 255 010м and unknown types.
std::uint8_t DeviceFamily(std::uint8_t versionID);

// The 010м calculator has no channel 3: every per-channel operation skips it.
bool SkipsChannel(std::uint8_t versionID, int channel);

// The last channel of a whole-device run (the first is 1); raises "FVersionID - ?" for a type
// without a model.
int LastChannelOf(std::uint8_t versionID);
// The channel pairs the device is started with in a whole-device run; a pair of one channel
// has first == second.
std::vector<std::pair<int, int>> ChannelPairs(std::uint8_t versionID);

// The resistance-module channel (1 or 2) that simulates device channel CHANNEL; 0 for none.
int ModuleChannelOf(std::uint8_t versionID, int channel);

// The contract pressure (MPa fraction of the point index, 0.25/0.5/0.9) of CHANNEL from the
// point indexes of the two channel groups; 0 for channel 0 or above 6.
double ContractPressure(std::uint8_t versionID, int channel, std::uint8_t pressDogA, std::uint8_t pressDogB);

} // namespace brenmo::zeb
