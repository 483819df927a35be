#include "sim/service_settings.h"

#include <fmt/format.h>

#include "sim/register_values.h"

namespace brenmo::sim {

std::optional<bool> ServiceSettings::set(const std::vector<std::string>& w, std::string& error)
{
    if (w[0] == "clear-time") {
        auto seconds = parseReal(w[1]);
        if (!seconds || *seconds < 0) {
            error = fmt::format("bad clearing time \"{}\"", w[1]);
            return false;
        }
        clearSeconds = *seconds;
        return true;
    }
    if (w[0] == "eeprom-fault") {
        if (w[1] != "on" && w[1] != "off") {
            error = "eeprom-fault on|off";
            return false;
        }
        eepromFault = w[1] == "on";
        return true;
    }
    return std::nullopt;
}

} // namespace brenmo::sim
