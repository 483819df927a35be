#pragma once
// The bench program's ini file (the program's name with ".ini", in the config folder), opened
// and closed around every read or write. Reads never fail: a missing or unreadable value gives
// the default. Writes raise std::runtime_error when the file cannot be written; a file that
// exists but could not be read is never written in this run (ReadError says why).

#include "platform/ini_file.h"

#include <QString>

#include <optional>

namespace brenmo::zeb {

class TBenchIni {
public:
    TBenchIni();
    explicit TBenchIni(std::filesystem::path path) : ini_(std::move(path)) {}

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // The integer under KEY when it lies within [LOW, HIGH]; the default for anything else
    // (missing, not a number, out of range).
    int ReadIntegerIn(const QString& section, const QString& key, int low, int high, int def) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // The file and the cause, when the file exists but cannot be read (IniFile::readError).
    std::optional<QString> ReadError() const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    const std::filesystem::path& Path() const { return ini_.path(); }

private:
    IniFile ini_;
};

} // namespace brenmo::zeb
