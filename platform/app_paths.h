#pragma once
// Where a program finds its settings and data. By default everything lies beside the
// executable, as the programs have always kept it; /usr/bin is not writable, so both folders
// can be moved by environment variables:
//   BRENMO_CONFIG_DIR   folder of the ini files
//   BRENMO_PROGRAM_DIR  the "program folder": reports, databases, logs
//   BRENMO_TEMPLATES_DIR the report templates, installed read-only with the programs

#include <filesystem>
#include <string>

namespace brenmo::paths {

std::filesystem::path executablePath();
std::filesystem::path executableDir();
std::filesystem::path configDir();
std::filesystem::path programDir();
// "Templates" beside the executable unless moved; kept apart from the program folder, which may
// be moved to a writable place while the templates stay where they were installed.
std::filesystem::path templatesDir();

// The program's ini file: the config folder, the executable's file name, ".ini".
std::filesystem::path iniPath();

} // namespace brenmo::paths
