#include "bench/core/device_types.h"

#include "bench/core/debug_out.h"

namespace brenmo::zeb {

namespace {

// The two characters that begin 6 characters after the start of a match (after the five
// characters of the match and one separator); shorter when the text ends before them.
QString twoAfter(const QString& version, qsizetype matchAt)
{
    return version.mid(matchAt + 6, 2);
}

void reportUnsupported(const QString& version)
{
    DebugOut((QStringLiteral("Версия прошивки прибора не поддерживается\r") + version)
                 .toStdString());
}

// One test of the device-type table: the text to look for and the type it gives, or a
// rule that decides from the text around the match.
struct TypeTest {
    QLatin1String text;
    std::uint8_t type;
    std::uint8_t (*decide)(const QString& version, qsizetype matchAt) = nullptr;
};

std::uint8_t decide6210(const QString& version, qsizetype)
{
    return version.contains(QLatin1String("62.10.04")) ? 7 : 1;
}

std::uint8_t decide7610(const QString& version, qsizetype matchAt)
{
    return twoAfter(version, matchAt) < QLatin1String("05") ? 5 : 6;
}

// The LUM device: only firmware below 08 is supported; later ones count as type 3.
std::uint8_t decide8201(const QString& version, qsizetype matchAt)
{
    if (twoAfter(version, matchAt) < QLatin1String("08"))
        return 9;
    reportUnsupported(version);
    return 3;
}

// In this order; the first match decides.
const TypeTest kTypeTests[] = {
    {QLatin1String("62.10"), 1, decide6210}, {QLatin1String("63.01.01"), 2},
    {QLatin1String("63.01.03"), 3},          {QLatin1String("20.19"), 0},
    {QLatin1String("76.20"), 4},             {QLatin1String("76.10"), 5, decide7610},
    {QLatin1String("76.40"), 6},             {QLatin1String("76.30"), 11},
    {QLatin1String("76.31"), 10},            {QLatin1String("TST"), 8},
    {QLatin1String("82.01"), 9, decide8201}, {QLatin1String("ZT"), 12},
    {QLatin1String("76.21"), 13},            {QLatin1String("76.11"), 14},
};

} // namespace

std::uint8_t DeviceTypeFromVersion(const QString& version)
{
    for (const TypeTest& test : kTypeTests) {
        const qsizetype at = version.indexOf(test.text);
        if (at < 0)
            continue;
        return test.decide ? test.decide(version, at) : test.type;
    }
    reportUnsupported(version);
    return 3;
}

TModuleKind ModuleKindFromVersion(const QString& version)
{
    if (version.contains(QLatin1String("64.45")) || version.contains(QLatin1String("64.13")))
        return mkResistance;
    if (version.contains(QLatin1String("64.12")))
        return mkCurrent;
    if (version.contains(QLatin1String("64.11")))
        return mkFrequency;
    return mkOther;
}

} // namespace brenmo::zeb
