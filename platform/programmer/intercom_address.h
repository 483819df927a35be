#pragma once
// The address of the bench's answer socket for one flash: $XDG_RUNTIME_DIR (the user's private
// runtime folder) / "brenmo-intercom-<MasterID>". The programmer finds it from the MasterID of
// its command line. Plain C++ so that programs without Qt can use it.

#include <cstdlib>
#include <optional>
#include <string>

namespace brenmo {

inline std::optional<std::string> intercomSocketPath(unsigned long masterId)
{
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtimeDir || !*runtimeDir)
        return std::nullopt;
    return std::string(runtimeDir) + "/brenmo-intercom-" + std::to_string(masterId);
}

} // namespace brenmo
