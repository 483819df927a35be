#include "platform/programmer/bootload_settings.h"

#include <cstdlib>

#include "platform/ini_file.h"

namespace brenmo {

std::filesystem::path bootloadIniPath()
{
    const char* dir = std::getenv("BRENMO_BOOTLOAD_DIR");
    const std::filesystem::path folder = (dir && *dir) ? std::filesystem::path(dir)
                                                       : std::filesystem::path("/etc/brenmo");
    return folder / "bootload.ini";
}

BootloadSettings readBootloadSettings()
{
    // IniFile reads a missing or unreadable file as an empty one and never writes on a read.
    const IniFile ini(bootloadIniPath());
    return {ini.readString("Bootload", "FullExeName", ""), ini.readString("Bootload", "Version", "")};
}

} // namespace brenmo
