#include "sim/signals/signal_kind.h"

#include <fmt/format.h>

namespace brenmo::sim {

std::optional<SignalKind> parseSignalKind(std::string_view name)
{
    if (name == "resistance")
        return SignalKind::Resistance;
    if (name == "current")
        return SignalKind::Current;
    if (name == "frequency")
        return SignalKind::Frequency;
    return std::nullopt;
}

const char* signalKindName(SignalKind kind)
{
    switch (kind) {
    case SignalKind::Resistance: return "resistance";
    case SignalKind::Current: return "current";
    case SignalKind::Frequency: return "frequency";
    case SignalKind::Link: return "link";
    }
    return "?";
}

std::vector<std::string> portNames(const PortGroup& group)
{
    if (group.count == 0)
        return {group.name};
    std::vector<std::string> names;
    for (int i = 1; i <= group.count; ++i)
        names.push_back(fmt::format("{}{}", group.name, i));
    return names;
}

std::string describePorts(const PortGroup& group)
{
    if (group.count == 0)
        return fmt::format("{} {}", group.name, signalKindName(group.kind));
    if (group.count == 1)
        return fmt::format("{}1 {}", group.name, signalKindName(group.kind));
    return fmt::format("{0}1..{0}{1} {2}", group.name, group.count, signalKindName(group.kind));
}

} // namespace brenmo::sim
