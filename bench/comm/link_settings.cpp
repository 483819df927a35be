/*
 * Reads a link's port and speed from the ini in either the current or the list-position form, and
 * writes only the current one.
 */
#include "bench/comm/link_settings.h"

#include "bench/comm/serial_port_list.h"

namespace brenmo::zeb {

QString ReadLinkPort(const TBenchIni& ini, const QString& section, const QString& def)
{
    const QString text = ini.ReadString(section, kComPortKey, QString()).trimmed();
    if (text.isEmpty())
        return def;
    bool isIndex = false;
    const int index = text.toInt(&isIndex);
    // A stored "2" gives COM3 and "0" gives COM1; a negative number falls back to DEF.
    if (isIndex) // a position in the list "COM1".."COM4"
        return index >= 0 ? QStringLiteral("COM%1").arg(index + 1) : def;
    return text;
}

int ReadLinkSpeed(const TBenchIni& ini, const QString& section, int def)
{
    // An existing ComSpeed key decides alone: a speed of 0 or less gives DEF, without a look at
    // the older key.
    if (ini.ValueExists(section, kComSpeedKey)) {
        const int speed = ini.ReadInteger(section, kComSpeedKey, 0);
        return speed > 0 ? speed : def;
    }
    const QStringList speeds = SerialSpeedChoices();
    const int index = ini.ReadInteger(section, kLegacySpeedKey, -1);
    return index >= 0 && index < speeds.size() ? speeds[index].toInt() : def;
}

void WriteLinkPort(TBenchIni& ini, const QString& section, const QString& port, int speed)
{
    if (!port.isEmpty())
        ini.WriteString(section, kComPortKey, port);
    if (speed != 0)
        ini.WriteInteger(section, kComSpeedKey, speed);
}

} // namespace brenmo::zeb
