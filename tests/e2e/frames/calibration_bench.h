#pragma once
// The calibration frames on the simulated calibration rack (sim/benches/calibration.bench):
// BrenmoSrv started by a private bus, the rack's two lines opened through it, the current
// source and both resistance modules bound to the bench line, and the simulator and the
// procedures' clock sixty times faster than real time. A watchdog of its own ends a run that
// hangs, so a broken test fails instead of running into the time-out.

#include "bench/comm/modbus_manager.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/support/test_waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenmo::test {

inline constexpr int kCalibrationScale = 60;
// Generous for a loaded machine: a whole calibration with its check run takes seconds.
inline constexpr int kCalibrationWaitMs = 150000;

inline std::string CalibrationBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/calibration.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/calibration.bench");
    return file.readAll().toStdString();
}

// numpy.polyfit(X, Y, DEGREE): the coefficients, highest power first; empty when Python fails.
inline std::vector<double> NumpyPolyfit(const std::vector<double>& x, const std::vector<double>& y, int degree)
{
    auto list = [](const std::vector<double>& v) {
        QStringList items;
        for (double d : v)
            items << QString::number(d, 'g', 17);
        return QStringLiteral("[") + items.join(QStringLiteral(",")) + QStringLiteral("]");
    };
    const QString script = QStringLiteral("import numpy\n"
                                          "for c in numpy.polyfit(numpy.array(%1), numpy.array(%2), %3):\n"
                                          "    print(repr(float(c)))\n")
                               .arg(list(x), list(y))
                               .arg(degree);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    std::vector<double> out;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(line.trimmed().toDouble());
    return out;
}

class CalibrationRack {
public:
    CalibrationRack()
        : world(CalibrationBench(), {"BRENMO_TIME_SCALE=" + std::to_string(kCalibrationScale)})
    {
        zeb::SetProcedureTimeScale(kCalibrationScale);
        open(zebLine, "zeb", 9600);
        open(norLine, "nor", 19200);
        bind(grx1, 3);
        bind(grx2, 4);
        bind(gkx, 2);
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            fired = true;
            zeb::UserAbort = true;
        });
        watchdog.start(kCalibrationWaitMs);
    }
    ~CalibrationRack()
    {
        watchdog.stop();
        zeb::UserAbort = false;
    }

    bool Opened() const { return zebLine.Connected() && norLine.Connected(); }

    // Pumps the program's events until DONE holds or the time runs out; DONE's last word.
    static bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        zeb::WaitUntil([&] { return done() || clock.elapsed() > ms; });
        return done();
    }

    // A float of the simulator's device registers, e.g. Float("nor:1", 0xC01C).
    double Float(const std::string& device, int address)
    {
        const std::string reply = world.sim.command("get " + device + " holding " + std::to_string(address) + " 1 f32");
        if (reply.rfind("ok ", 0) != 0)
            return -1e300;
        return std::stod(reply.substr(3));
    }
    int Register(const std::string& device, int address)
    {
        const std::string reply = world.sim.command("get " + device + " holding " + std::to_string(address));
        return reply.rfind("ok ", 0) == 0 ? std::stoi(reply.substr(3)) : -1;
    }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    // No box may block a run: every one is answered by the script (OK unless told).
    brenmo::ScriptedDialogService dialogs;
    brenmo::ScopedDialogService dialogScope{dialogs};
    ZebWorld world;
    zeb::TModBusManager zebLine{nullptr, [] { return zeb::NewMBComBusClient(); }};
    zeb::TModBusManager norLine{nullptr, [] { return zeb::NewMBComBusClient(); }};
    zeb::TGRX grx1;
    zeb::TGRX grx2;
    zeb::TGKX gkx;
    QTimer watchdog;
    bool fired = false;

private:
    void open(zeb::TModBusManager& line, const std::string& name, int speed)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(speed);
        line.SetRetries(2);
        line.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
        line.SetInterByte(brenmo::testing::kSimInterByteMs);
        line.SetConnected(true);
    }
    void bind(zeb::TZEB& module, int address)
    {
        module.SetMBManager(&zebLine);
        module.SetMBAddress(address);
        module.RequestQID();
    }
};

} // namespace brenmo::test
