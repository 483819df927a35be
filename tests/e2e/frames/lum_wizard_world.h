#pragma once
// The LUM wizard as the program makes it, on the simulated LUM bench (sim/benches/lum.bench):
// the data module with the program's frame factory and its wizard of target task 7, the data
// module's link frames to BrenmoSrv (started by a private bus), settings and report folders of
// its own, the simulator and the procedures' clock scaled. The caller makes the wizard's
// procedure: the tests give it a clock at the bench's scale and record its reports.
//
// No gtest here: the picture program of the serial tab uses the same world.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/lum_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace brenmo::test {

inline std::string LumWizardBench()
{
    return ReadSimBench("lum.bench");
}

// The program's frame factory, whose LUM wizard (target task 7) gets the caller's procedure.
using LumWizardFactory = OneWizardFactory<zeb::TLUMProvFrame>;

class LumWizardWorld {
public:
    // WHOLEDEVICE is [Proverka] Pribor as the wizard finds it; RUNMS bounds the whole session.
    LumWizardWorld(bool wholeDevice, double scale, zeb::TLUMProvFrame::ProcedureFactory makeProcedure, int runMs)
        : scale_(scale), world(LumWizardBench(), {"BRENMO_TIME_SCALE=" + std::to_string(int(scale))})
    {
        zeb::SetProcedureTimeScale(scale);
        ::setenv("BRENMO_PROGRAM_DIR", reports.path().toLocal8Bit().constData(), 1);
        writeSettings(wholeDevice);
        factory = std::make_shared<LumWizardFactory>(
            7, [makeProcedure = std::move(makeProcedure)] { return new zeb::TLUMProvFrame(nullptr, makeProcedure); });
        manager = std::make_unique<zeb::TManager>(factory);
        factory->SetDataModule(manager.get());
        manager->SetTargetGoal(7);
        wizard = dynamic_cast<zeb::TLUMProvFrame*>(manager->WizardFrame(7));
        if (!wizard)
            throw std::runtime_error("the data module made no LUM wizard");
        // The data module hands a device found by the wizard's search to the wizard, bound.
        QObject::connect(manager.get(), &zeb::TManager::OnAddDevice, &window,
                         [this](int, const QString&, QWidget* frame) {
                             if (frame && frame == wizard)
                                 ++devicesAnnounced;
                         });
        window.setCentralWidget(wizard);
        window.resize(900, 560);
        ArmRunWatchdog(watchdog, fired, runMs);
    }
    ~LumWizardWorld()
    {
        EndWizardRun(watchdog, window, manager);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    // Pumps until DONE holds, the watchdog fires or MS have passed.
    bool PumpUntil(const std::function<bool()>& done, int ms = 60000) const
    {
        QElapsedTimer clock;
        clock.start();
        zeb::WaitUntil([&] { return done() || fired || clock.elapsed() > ms; });
        return done();
    }

    // The bench tab as the operator opens it: its link opens and the bench line is searched;
    // true once the search has ended with the modules found.
    bool ShowBenchTab()
    {
        window.show();
        return PumpUntil([this] {
            zeb::TMBMFrame* bench = manager->MBMFrameZEB();
            return bench->Connected() && bench->DeviceRows().size() >= 3 && !bench->SearchRunning();
        });
    }

    std::string Sim(const std::string& command) { return world.sim.command(command); }

    double Scale() const { return scale_; }

private:
    void writeSettings(bool wholeDevice)
    {
        zeb::TBenchIni ini;
        WriteLinkPorts(ini, world.port("zeb"), world.port("nor"));
        WriteLinkRetries(ini);
        // The wizard's own list finds the current and resistance modules; the generator at 1
        // is the one the main window's search found, here in the same list.
        ini.WriteString("ModBusZEB", "search", "1, 3, 5");
        ini.WriteInteger("Proverka", "Pribor", wholeDevice ? 1 : 0);
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Петров");
        // The clock is set and read over the line: at the bench's scale, the line's latency of
        // a loaded machine (up to a second and a half) alone is that many seconds of the clock.
        ini.WriteInteger("Proverka", "ClockTolerance", int(1.5 * scale_));
        // The whole device's calibration measures in periods of 4 s and settles for 10 s, as
        // the check itself does.
        ini.WriteInteger("Times", "ЛУМ период измерения (температура)", 4);
        ini.WriteInteger("Times", "ЛУМ период измерения(давление)", 4);
        ini.WriteInteger("Times", "ЛУМ время установки (температура)", 10);
        ini.WriteInteger("Times", "ЛУМ время установки (давление)", 10);
    }

    double scale_;

public:
    ZebWorld world;
    QTemporaryDir reports;
    // Every box is answered by the script; the watchdog ends a wait that hangs.
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    std::shared_ptr<LumWizardFactory> factory;
    std::unique_ptr<zeb::TManager> manager;
    zeb::TLUMProvFrame* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
    int devicesAnnounced = 0;
};

} // namespace brenmo::test
