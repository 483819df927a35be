/*
 * Forwards requests to a linked board for as long as transit lasts. start() opens the mode, and
 * each request through pass() renews its idle period. Expiry is found by comparing times when
 * someone asks, not by a timer.
 */
#include "sim/nork022/transit.h"

#include <cmath>

#include <fmt/format.h>

#include "sim/register_values.h"
#include "sim/signals/signal_board.h"

namespace brenmo::sim {

void Transit::start(double now)
{
    active_ = true;
    lastRequest_ = now;
}

bool Transit::setIdle(const std::string& text, std::string& error)
{
    auto seconds = parseReal(text);
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        error = fmt::format("bad transit idle time \"{}\" (seconds > 0)", text);
        return false;
    }
    idle_ = *seconds;
    return true;
}

std::optional<std::optional<Bytes>> Transit::pass(const Device& board, double now, std::span<const std::uint8_t> pdu, bool broadcast)
{
    // With an idle time of 60 s and the last request at 100 s, a request at 160 s is still passed
    // on, while one at 161 s ends the mode and is served by the board itself.
    if (!active(now)) {
        active_ = false;
        return std::nullopt;
    }
    // Renewed before the lookup, so requests that find no board behind also keep transit on.
    lastRequest_ = now;
    const DeviceContext& where = board.context();
    auto* behind = where.signals ? dynamic_cast<ModbusDevice*>(where.signals->linked(where.port("transit"))) : nullptr;
    if (!behind)
        return std::optional<Bytes>{}; // nothing behind the board: the request gets no answer
    return behind->serve(pdu, broadcast);
}

std::string Transit::control(const std::vector<std::string>& w, double now)
{
    if (w.size() == 2 && w[1] == "on")
        start(now);
    else if (w.size() == 2 && w[1] == "off")
        end();
    else if (w.size() != 1)
        return "error usage: transit DEV [on|off]";
    // Asking for the state does not renew the idle period.
    return active(now) ? "ok on" : "ok off";
}

} // namespace brenmo::sim
