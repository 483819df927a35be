#include "sim/device.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sim/modbus_checksum.h"
#include "sim/register_values.h"

namespace brenmo::sim {

bool Device::configure(const Directive& d, std::string& error)
{
    const auto& w = d.words;
    if (w[0] == "name" && w.size() == 2) {
        setName(w[1]);
        return true;
    }
    if (w[0] == "fault")
        return faults_.set({w.begin() + 1, w.end()}, error);
    if (w[0] == "delay" && w.size() == 2) {
        auto ms = parseInteger(w[1], 0, 600'000);
        if (!ms) {
            error = fmt::format("bad delay \"{}\"", w[1]);
            return false;
        }
        faults_.setDelay(std::chrono::milliseconds(*ms));
        return true;
    }
    error = fmt::format("unknown directive \"{}\" for this device", w[0]);
    return false;
}

std::optional<std::string> Device::control(const std::vector<std::string>& w)
{
    if (w.empty())
        return std::nullopt;
    std::string error;
    if (w[0] == "fault") {
        if (w.size() == 1)
            return "ok " + faults_.describe();
        if (!faults_.set({w.begin() + 1, w.end()}, error))
            return "error " + error;
        return std::string("ok");
    }
    if (w[0] == "delay" || w[0] == "name") {
        Directive d{0, w};
        if (w.size() != 2)
            return fmt::format("error usage: {} VALUE", w[0]);
        if (!configure(d, error))
            return "error " + error;
        return std::string("ok");
    }
    if (w[0] == "stats")
        return fmt::format("ok requests={} answers={}", counters_.requests, counters_.answers);
    if (w[0] == "requests") {
        if (w.size() == 2 && w[1] == "clear") {
            requestLog_.clear();
            return std::string("ok");
        }
        if (w.size() != 1)
            return std::string("error usage: requests [clear]");
        return fmt::format("ok{}{}", requestLog_.empty() ? "" : " ", fmt::join(requestLog_, " "));
    }
    return std::nullopt;
}

void Device::logRequest(std::span<const std::uint8_t> pdu)
{
    if (requestLog_.size() == kRequestLogSize)
        requestLog_.pop_front();
    requestLog_.push_back(toHex(pdu));
}

} // namespace brenmo::sim
