#pragma once
// The port and speed of a link in its ini section. One scheme for every link: "ComPort" holds
// the port as text (a "COMn" name or a device path), "ComSpeed" the speed in baud. Older files
// kept list positions instead (a number under "ComPort", a "Speed" key); those are still read.

#include "bench/core/bench_ini.h"

#include <QString>

namespace brenmo::zeb {

inline const QString kComPortKey = QStringLiteral("ComPort");
inline const QString kComSpeedKey = QStringLiteral("ComSpeed");
inline const QString kLegacySpeedKey = QStringLiteral("Speed");

QString ReadLinkPort(const TBenchIni& ini, const QString& section, const QString& def);
int ReadLinkSpeed(const TBenchIni& ini, const QString& section, int def);

// Writes the port when it is not empty and the speed when it is not 0.
void WriteLinkPort(TBenchIni& ini, const QString& section, const QString& port, int speed);

} // namespace brenmo::zeb
