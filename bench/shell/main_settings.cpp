/*
 * Reads and writes the main window's placement and the operator's start-up choices as keys of the
 * bench ini file. Each reader names its own default, and the caller opens and owns the TBenchIni.
 */
#include "bench/shell/main_settings.h"

#include <climits>

namespace brenmo::zeb {

namespace {

const QString kMainWnd = QStringLiteral("MainWnd");
const QString kSettings = QStringLiteral("Settings");

} // namespace

QRect ReadMainWindowPlacement(const TBenchIni& ini)
{
    // Left and top take any integer, so a window left of the primary screen (left = -1200) comes
    // back there; width and height must be at least 1.
    return QRect(ini.ReadInteger(kMainWnd, QStringLiteral("left"), 100), ini.ReadInteger(kMainWnd, QStringLiteral("top"), 50),
                 ini.ReadIntegerIn(kMainWnd, QStringLiteral("width"), 1, INT_MAX, 800),
                 ini.ReadIntegerIn(kMainWnd, QStringLiteral("height"), 1, INT_MAX, 600));
}

void WriteMainWindowPlacement(TBenchIni& ini, const QRect& placement)
{
    ini.WriteInteger(kMainWnd, QStringLiteral("left"), placement.left());
    ini.WriteInteger(kMainWnd, QStringLiteral("top"), placement.top());
    ini.WriteInteger(kMainWnd, QStringLiteral("width"), placement.width());
    ini.WriteInteger(kMainWnd, QStringLiteral("height"), placement.height());
}

int ReadDeviceFamilySetting(const TBenchIni& ini)
{
    return ini.ReadIntegerIn(kSettings, QStringLiteral("nor"), 0, 1, 0);
}

int ReadTargetGoalSetting(const TBenchIni& ini)
{
    const int value = ini.ReadInteger(kSettings, QStringLiteral("tg"), 0);
    // Not clamped: 12 stays 12, while 13 or -3 becomes -1, which TManager::SetTargetGoal raises
    // on.
    return value >= 0 && value <= kLastTargetGoal ? value : -1;
}

QString ReadPlaceNumberSetting(const TBenchIni& ini)
{
    return ini.ReadString(kSettings, QStringLiteral("PlaceNumber"), QStringLiteral("1"));
}

} // namespace brenmo::zeb
