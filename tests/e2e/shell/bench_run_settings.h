#pragma once
// The settings a bench of sim/benches declares for a run of the bench program on it (its
// "#run" lines: each link's port and speed, the search lists that find its modules and its
// device), written into the program's ini file by scripts/run-ini.py, as scripts/run does.
// For tests and picture programs that play a bench as the operator would.

#include "platform/app_paths.h"
#include "zeb_world.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>

namespace brenmo::test {

// BENCH: the name of a file of sim/benches (e.g. "default.bench"); WORLD plays it.
inline void WriteBenchRunSettings(const std::string& bench, const ZebWorld& world)
{
    const QString benchPath = QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/") + QString::fromStdString(bench);
    QStringList arguments{QStringLiteral(BRENMO_SOURCE_DIR "/scripts/run-ini.py"),
                          QString::fromStdString(paths::iniPath().string()), benchPath};
    for (const auto& [line, pty] : world.sim.paths())
        arguments << QString::fromStdString(line + "=" + pty);
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        throw std::runtime_error("scripts/run-ini.py failed: " + script.readAllStandardError().toStdString());
}

} // namespace brenmo::test
