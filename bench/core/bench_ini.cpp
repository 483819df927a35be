/*
 * Carries Qt strings to and from the std::string interface of the ini file. Each call converts its
 * section, key and text as UTF-8 and hands the work to ini_, so no values are cached in this
 * class.
 */
#include "bench/core/bench_ini.h"

#include "platform/app_paths.h"

namespace brenmo::zeb {

TBenchIni::TBenchIni() : ini_(paths::iniPath()) {}

QString TBenchIni::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return QString::fromStdString(ini_.readString(section.toStdString(), key.toStdString(), def.toStdString()));
}

int TBenchIni::ReadInteger(const QString& section, const QString& key, int def) const
{
    return ini_.readInteger(section.toStdString(), key.toStdString(), def);
}

int TBenchIni::ReadIntegerIn(const QString& section, const QString& key, int low, int high, int def) const
{
    const int value = ReadInteger(section, key, def);
    // Both bounds are allowed, and the default itself is not checked against them: with low 1,
    // high 10 and default 0, a stored 10 is returned and a stored 11 gives 0.
    return value >= low && value <= high ? value : def;
}

bool TBenchIni::ValueExists(const QString& section, const QString& key) const
{
    return ini_.valueExists(section.toStdString(), key.toStdString());
}

std::optional<QString> TBenchIni::ReadError() const
{
    if (const std::optional<std::string> error = ini_.readError())
        return QString::fromStdString(*error);
    return std::nullopt;
}

void TBenchIni::WriteString(const QString& section, const QString& key, const QString& value)
{
    ini_.writeString(section.toStdString(), key.toStdString(), value.toStdString());
}

void TBenchIni::WriteInteger(const QString& section, const QString& key, int value)
{
    ini_.writeInteger(section.toStdString(), key.toStdString(), value);
}

} // namespace brenmo::zeb
