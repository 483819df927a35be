/*
 * Builds the choices for a serial port and its speed. Device names are gathered one prefix at a
 * time, filtered by their numeric suffix and, for ttyS, by sysfs, then ordered by number and
 * appended to the fixed COM names.
 */
#include "bench/comm/serial_port_list.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace brenmo::zeb {

namespace {

// The number that follows the prefix, or -1 when the rest is not an integer: with prefix length 6,
// "ttyUSB10" gives 10 and "ttyUSB" gives -1.
int numberAfter(const QString& name, qsizetype prefixLength)
{
    bool ok = false;
    const int n = name.mid(prefixLength).toInt(&ok);
    return ok ? n : -1;
}

// A ttyS node stands for hardware when the serial core reports a port type; where sysfs does
// not tell, the node is offered.
bool uartPresent(const QString& sysTtyDir, const QString& name)
{
    QFile type(sysTtyDir + QLatin1Char('/') + name + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return true;
    // sysfs ends the value with a newline, so it is trimmed before the comparison.
    return type.readAll().trimmed() != "0";
}

QStringList devicesOf(const QDir& dev, const QString& prefix, const QString& sysTtyDir)
{
    std::vector<std::pair<int, QString>> found;
    // Qt lists device nodes as system entries, so without QDir::System they would be left out.
    for (const QString& name : dev.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files)) {
        const int n = numberAfter(name, prefix.size());
        if (n < 0)
            continue;
        if (prefix == QLatin1String("ttyS") && !uartPresent(sysTtyDir, name))
            continue;
        found.emplace_back(n, dev.filePath(name));
    }
    // Pairs compare by number first, which puts ttyUSB2 ahead of ttyUSB10; sorting by name would
    // not.
    std::sort(found.begin(), found.end());
    QStringList list;
    for (const auto& [n, path] : found)
        list.append(path);
    return list;
}

} // namespace

QStringList PresentSerialDevices(const QString& devDir, const QString& sysTtyDir)
{
    const QDir dev(devDir);
    QStringList list;
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"})
        list.append(devicesOf(dev, QString::fromLatin1(prefix), sysTtyDir));
    return list;
}

QStringList SerialPortChoices()
{
    QStringList list{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")};
    list.append(PresentSerialDevices());
    return list;
}

QStringList SerialSpeedChoices()
{
    return {QStringLiteral("19200"), QStringLiteral("9600"), QStringLiteral("4800"), QStringLiteral("2400"),
            QStringLiteral("1200"),  QStringLiteral("600"),  QStringLiteral("300")};
}

} // namespace brenmo::zeb
