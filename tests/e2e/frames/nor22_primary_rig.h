#pragma once
// The 022 measuring board's wizard (target task 5) on the simulated board rack
// (sim/benches/board022.bench) as the program makes it: the data module with the real frame
// factory, its link frames to BrenmoSrv (started by a private bus), the fake programmer behind
// the real hand-off, and the simulator and the procedures' waits scaled. Every box is answered
// by a scripted dialog service. Shared by the wizard's end-to-end test and its pictures; the
// application object must exist first.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace brenmo::test {

inline std::string Board022RackBench()
{
    return ReadSimBench("board022.bench");
}

class Nor22PrimaryRig {
public:
    static constexpr int kScale = 200;
    // The rack's addresses: the board at 7, the bench control board at 3, modules 1-7.
    static constexpr const char* kBoardSerial = "22007";

    Nor22PrimaryRig()
    {
        StartFlashingRun(kScale, runtime.path(), files.path());
        // A flash that would run leaves its command line behind.
        std::ofstream(files.path() / "nor22pp.prj") << "behaviour=success\nrecord=" << programmerRecord().string()
                                                    << "\n";
        zeb::TBenchIni ini;
        WriteLinkPorts(ini, world.port("zeb"), world.port("nor"));
        WriteLinkRetries(ini);
        ini.WriteString("ModBusZEB", "search", "1-7");
        ini.WriteString("ModBusNOR", "search1", "7");
        ini.WriteString("ModBusNOR", "search2", "3");
        ini.WriteString("Proverka", "project", "nor22pp.prj");
        ini.WriteString("Proverka", "PN", "3");
        ini.WriteString("Proverka", "Pov", "Иванов");
        ini.WriteInteger("MainWnd", "Diagnoze", 1);
        // Both clocks run scaled; what is left between them is the line's delay between the two
        // readings, scaled too: allow a second and a half of it.
        ini.WriteInteger("Proverka", "ClockTolerance", int(1.5 * kScale));

        factory->SetManager(manager.get());
        manager->SetTargetGoal(5);
        wizard = dynamic_cast<zeb::TNOR22PrimaryProvFrame*>(manager->WizardFrame(5));
        if (!wizard)
            throw std::runtime_error("target task 5 has no 022 measuring board's wizard");
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            fired = true;
            zeb::UserAbort = true;
        });
    }
    ~Nor22PrimaryRig()
    {
        EndWizardRun(watchdog, window, manager);
        ForgetProgramDirs();
    }

    std::filesystem::path programmerRecord() const { return files.path() / "programmer-ran.txt"; }

    // Pumps until DONE holds or MS have passed (or the watchdog fired). The program's own event
    // loop, not a procedure's wait: an operator's stop must not end it.
    bool pumpUntil(const std::function<bool()>& done, int ms = 60000)
    {
        return PumpEventsUntil(done, fired, ms);
    }

    // The wizard shown on its bench tab: the bench link opens and the bench is searched.
    bool showAndSearchBench()
    {
        window.setCentralWidget(wizard);
        window.resize(820, 560);
        window.show();
        return waitForBenchSearch();
    }

    // The bench tab's step has opened the bench link and searched the rack's seven modules.
    bool waitForBenchSearch()
    {
        return pumpUntil([&] {
            zeb::TMBMFrame* bench = manager->MBMFrameZEB();
            return bench->Connected() && bench->DeviceRows().size() >= 7 && !bench->SearchRunning();
        });
    }

    // From the bench tab (or the serial tab) through the serial and reference tabs (the flashing
    // skipped, as the form offers) to the board's tab, which connects the board and starts the
    // check.
    void enterBoard()
    {
        if (wizard->ActiveTabName() == QLatin1String("tsZEB"))
            wizard->btnNext->click();
        wizard->Edit(QStringLiteral("editZN"))->setText(QString::fromLatin1(kBoardSerial));
        wizard->btnNext->click();
        for (const char* edit : {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"})
            wizard->Edit(QString::fromLatin1(edit))->setText(QStringLiteral("500"));
        wizard->btnNext->click();
    }

    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    ZebWorld world{Board022RackBench(), {"BRENMO_TIME_SCALE=" + std::to_string(kScale)}};
    TempDir runtime;
    TempDir files;
    std::shared_ptr<zeb::TZebFrameFactory> factory = std::make_shared<zeb::TZebFrameFactory>();
    std::unique_ptr<zeb::TManager> manager = std::make_unique<zeb::TManager>(factory);
    zeb::TNOR22PrimaryProvFrame* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

} // namespace brenmo::test
