#pragma once
// The 024 measuring board's wizard (target task 9) as the program makes it, on the simulated
// rack of sim/benches/board024.bench (or a variant of it): the data module with the real frame
// factory, its link frames to BrenmoSrv (started by a private bus), every box answered by a
// script, the simulator and the procedure's clock scaled. The operator's part is left to the
// user (the e2e test and the picture program).
//
// The search lists follow the rack: modules at 1-7 and the programmer unit at 9 on line "zeb",
// the bench control board at 3 and the board under test at 7 on line "nor".

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/frames/wizard/nor24_primary_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/procedures/proverka24_primary.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace brenmo::test {

// The board's clock runs at the simulator's scale; the check reads it against a PC clock scaled
// alike, with a tolerance that holds the line's latency at this scale (the settings below).
inline constexpr int kNor24Scale = 200;
// A whole board's check with its report on a loaded machine.
inline constexpr int kNor24RunMs = 600000;
// Both lines run faster than the rack's own: no test of the rack is about the line's speed.
inline constexpr int kNor24LineSpeed = 115200;

inline std::string Board024Rack()
{
    return ReadSimBench("board024.bench");
}

// The check's PC clock, replaced as the procedures' own tests replace it. The member is the
// procedure base's hook for tests; the wizard keeps its procedure, so it is reached from here.
struct TScaledCheckClock : zeb::TProverka24Primary {
    static void Install(zeb::TProverka24Primary& check, double scale)
    {
        const QDateTime start = zeb::NaiveNow();
        auto elapsed = std::make_shared<QElapsedTimer>();
        elapsed->start();
        check.*(&TScaledCheckClock::FClock) = [start, elapsed, scale] {
            return start.addMSecs(qint64(double(elapsed->elapsed()) * scale));
        };
    }
};

class Nor24PrimaryWorld {
public:
    // BENCH: the rack's text; MODULES: the bench module search list. The wizard is made after
    // the settings are written.
    explicit Nor24PrimaryWorld(const std::string& bench = Board024Rack(),
                               const QString& modules = QStringLiteral("1, 2, 3, 4, 5, 6, 7"))
        : world(WithLineSpeed(bench, kNor24LineSpeed), {"BRENMO_TIME_SCALE=" + std::to_string(kNor24Scale)})
    {
        zeb::SetProcedureTimeScale(kNor24Scale);
        ::setenv("BRENMO_PROGRAM_DIR", files.path().c_str(), 1);
        ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1);
        zeb::TBenchIni ini;
        zeb::WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), kNor24LineSpeed);
        zeb::WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port("nor"), kNor24LineSpeed);
        WriteLinkRetries(ini, testing::kSimAnswerMs);
        ini.WriteString(QStringLiteral("ModBusZEB"), QStringLiteral("search1"), modules);
        ini.WriteString(QStringLiteral("ModBusZEB"), QStringLiteral("search2"), QStringLiteral("9"));
        ini.WriteString(QStringLiteral("ModBusNOR"), QStringLiteral("search1"), QStringLiteral("7"));
        ini.WriteString(QStringLiteral("ModBusNOR"), QStringLiteral("search2"), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), QStringLiteral("Иванов"));
        // Both clocks run scaled; what is left between them is the line's delay between the two
        // readings, scaled too: allow a second and a half of it on a loaded machine.
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), int(1.5 * kNor24Scale));

        factory->SetManager(manager.get());
        manager->SetTargetGoal(9);
        wizard = dynamic_cast<zeb::TNOR24PrimaryProvFrame*>(manager->WizardFrame(9));
        if (!wizard)
            throw std::runtime_error("no wizard for target task 9");
        TScaledCheckClock::Install(wizard->Procedure(), kNor24Scale);
        ArmRunWatchdog(watchdog, fired, kNor24RunMs);
    }
    ~Nor24PrimaryWorld()
    {
        EndWizardRun(watchdog, window, manager);
        ::unsetenv("BRENMO_PROGRAM_DIR");
        ::unsetenv("BRENMO_TEMPLATES_DIR");
    }

    // Pumps until DONE holds, MS pass or the run's watchdog fires.
    bool pumpUntil(const std::function<bool()>& done, int ms = testing::kEventWaitMs * 2)
    {
        QElapsedTimer clock;
        clock.start();
        // A quiet bench posts nothing: the pass must not wait for an event that never comes.
        QTimer wake;
        wake.start(50);
        while (!done() && !fired && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    // The wizard appears on its bench tab, whose step connects and searches the bench.
    void showWizard()
    {
        window.setCentralWidget(wizard);
        window.resize(900, 560);
        window.show();
    }
    bool benchTabDone() const
    {
        return wizard->btnNext->isEnabled() &&
               wizard->Memo(QStringLiteral("memZEB"))->toPlainText().contains(QStringLiteral("Нажмите кнопку"));
    }
    bool anyBox() const { return !guard.dialogs.boxes().empty(); }
    bool boxShown(const QString& text) const
    {
        for (const auto& box : guard.dialogs.boxes()) {
            if (box.text == text)
                return true;
        }
        return false;
    }

    void next() { wizard->btnNext->click(); }
    // From the serial tab: the serial and the four reference resistors, up to the flashing tab.
    void enterSerialAndReferences(const QString& serial)
    {
        wizard->Edit(QStringLiteral("editZN"))->setText(serial);
        next();
        for (const char* name : {"editOporRes9", "editOporRes22", "editOporRes10", "editOporRes23"})
            wizard->Edit(QString::fromLatin1(name))->setText(QStringLiteral("500"));
        next();
    }
    // Programmer-unit starts (a write of its programming command) the simulator has logged.
    int programmingStarts()
    {
        int starts = 0;
        const std::string log = world.sim.command("requests zeb:9");
        std::size_t at = 0;
        while ((at = log.find(' ', at)) != std::string::npos) {
            ++at;
            const std::string pdu = log.substr(at, log.find(' ', at) - at);
            const std::string head = pdu.substr(0, 6);
            starts += head == "060003" || head == "100003";
        }
        return starts;
    }

    struct AppFirst {
        AppFirst()
        {
            if (!QCoreApplication::instance())
                throw std::logic_error("the widget application comes first");
        }
    } app_;
    struct Dialogs {
        ScriptedDialogService dialogs;
        ScopedDialogService scope{dialogs};
    } guard;
    ZebWorld world;
    TempDir files;
    std::shared_ptr<zeb::TZebFrameFactory> factory = std::make_shared<zeb::TZebFrameFactory>();
    std::unique_ptr<zeb::TManager> manager = std::make_unique<zeb::TManager>(factory);
    zeb::TNOR24PrimaryProvFrame* wizard = nullptr;
    QMainWindow window;
    QTimer watchdog;
    bool fired = false;
};

} // namespace brenmo::test
