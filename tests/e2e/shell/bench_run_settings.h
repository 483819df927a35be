#pragma once
// The settings a bench of sim/benches declares for a run of the bench program on it: each line
// "#run SECTION LINE [KEY=VALUE ...]" points the link of ini section SECTION at the simulator's
// line LINE (its port and the speed the bench gives the line) and writes the keys, e.g. the
// search lists that find the bench's modules and device. What scripts/run writes, for tests
// and picture programs that play a bench as the operator would.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "zeb_world.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace brenmo::test {

inline void WriteBenchRunSettings(const std::string& bench, const ZebWorld& world)
{
    const QStringList lines = QString::fromStdString(bench).split(QLatin1Char('\n'));
    std::map<QString, int> speeds;
    static const QRegularExpression lineDecl(QStringLiteral("^line\\s+(\\S+)\\s+\\S+\\s+(\\d+)"));
    for (const QString& line : lines) {
        const auto match = lineDecl.match(line);
        if (match.hasMatch())
            speeds[match.captured(1)] = match.captured(2).toInt();
    }
    static const QRegularExpression keyValue(QStringLiteral("(\\w+)=(\"[^\"]*\"|\\S+)"));
    zeb::TBenchIni ini;
    for (const QString& line : lines) {
        if (!line.startsWith(QLatin1String("#run ")))
            continue;
        const QStringList words = line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        const QString& section = words[0];
        const QString& link = words[1];
        zeb::WriteLinkPort(ini, section, world.port(link.toStdString()), speeds[link]);
        auto it = keyValue.globalMatch(line.mid(5));
        while (it.hasNext()) {
            const auto kv = it.next();
            QString value = kv.captured(2);
            if (value.startsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            ini.WriteString(section, kv.captured(1), value);
        }
    }
}

} // namespace brenmo::test
