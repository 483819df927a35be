#pragma once
// The service-function settings the 03x and the LUM share, as the bench file and the control
// channel give them: "clear-time SECONDS", how long a cleared archive reads back busy, and
// "eeprom-fault on|off", an EEPROM that fails its writes and keeps its counters.

#include <optional>
#include <string>
#include <vector>

namespace brenmo::sim {

struct ServiceSettings {
    bool eepromFault = false;
    double clearSeconds = 6;

    // WORD VALUE; nothing when the word is not one of these settings, false with a message
    // when the value is bad.
    std::optional<bool> set(const std::vector<std::string>& words, std::string& error);
};

} // namespace brenmo::sim
