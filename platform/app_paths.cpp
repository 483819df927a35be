#include "platform/app_paths.h"

#include <cstdlib>
#include <system_error>

namespace brenmo::paths {
namespace {

std::filesystem::path fromEnvironment(const char* name, const std::filesystem::path& fallback)
{
    const char* value = std::getenv(name);
    if (value && *value)
        return std::filesystem::path(value);
    return fallback;
}

} // namespace

std::filesystem::path executablePath()
{
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("brenmo") : p;
}

std::filesystem::path executableDir()
{
    return executablePath().parent_path();
}

std::filesystem::path configDir()
{
    return fromEnvironment("BRENMO_CONFIG_DIR", executableDir());
}

std::filesystem::path programDir()
{
    return fromEnvironment("BRENMO_PROGRAM_DIR", executableDir());
}

std::filesystem::path templatesDir()
{
    return fromEnvironment("BRENMO_TEMPLATES_DIR", executableDir() / "Templates");
}

std::filesystem::path iniPath()
{
    return configDir() / (executablePath().filename().string() + ".ini");
}

} // namespace brenmo::paths
