#pragma once
// Where the firmware programmer is installed: an ini file that the administrator owns, by
// default /etc/brenmo/bootload.ini, section [Bootload]. The bench only reads it. Its folder can
// be moved by BRENMO_BOOTLOAD_DIR, so tests can install a programmer of their own.
// A missing file reads like missing keys: both values empty.

#include <filesystem>
#include <string>

namespace brenmo {

struct BootloadSettings {
    std::string fullExeName; // the programmer's executable; empty when not installed
    std::string version;     // its version, dotted numbers; empty when not stated
};

std::filesystem::path bootloadIniPath();
BootloadSettings readBootloadSettings();

} // namespace brenmo
