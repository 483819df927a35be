// A picture of a PX2 wizard (goal 11, the primary board; goal 12, the device's module) on its
// serial-number tab, once its bench tab has really searched the simulated PX2 bench
// (sim/benches/px2.bench through BrenmoSrv on a private bus): the serial typed. With 12-auto,
// the device's automatic tab once its check has read the flow rates (the flashing skipped, the
// device's first thermometer reading 5 % high, the bench's time scaled); its boxes are answered
// by script.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   px2_wizards_screenshot 11|12|12-auto OUTPUT.png   (scripts/screenshot px2-primary / px2 /
//   px2-auto runs it)

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "bench/shell/screen_locale.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    const std::string goalText = argc == 3 ? argv[1] : "";
    if (goalText != "11" && goalText != "12" && goalText != "12-auto") {
        std::cerr << "usage: px2_wizards_screenshot 11|12|12-auto OUTPUT.png\n";
        return 2;
    }
    const int goal = std::stoi(goalText);
    const bool automatic = goalText == "12-auto";
    constexpr int kScale = 200;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    ScriptedDialogService dialogs;
    std::unique_ptr<ScopedDialogService> scripted;
    if (automatic) {
        scripted = std::make_unique<ScopedDialogService>(dialogs);
        SetProcedureTimeScale(kScale);
    }
    try {
        test::ZebWorld world(test::ReadSimBench("px2.bench"),
                             automatic ? std::vector<std::string>{"BRENMO_TIME_SCALE=" + std::to_string(kScale)}
                                       : std::vector<std::string>{});
        ::setenv("BRENMO_PROGRAM_DIR", world.settings.path().toLocal8Bit().constData(), 1);
        TBenchIni ini;
        WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), 9600);
        // The primary board sits on line "nor", the assembled device on line "px2".
        WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port(goal == 11 ? "nor" : "px2"), 19200);
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), QStringLiteral("3"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), QStringLiteral("Иванов"));

        auto factory = std::make_shared<TZebFrameFactory>();
        auto manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        manager->SetTargetGoal(goal);
        auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(goal));
        if (!wizard)
            throw std::runtime_error("no wizard for the goal");
        QMainWindow window;
        window.setCentralWidget(wizard);
        window.resize(800, 520);
        window.show(); // the bench tab opens the links and searches the bench
        if (!test::PumpUntilOrTimeout([&] { return wizard->btnNext->isEnabled() &&
                                    wizard->Memo(QStringLiteral("memZEB"))->toPlainText().contains(QStringLiteral("Далее")); },
                       60000))
            throw std::runtime_error("the bench step did not end");
        wizard->btnNext->click();
        wizard->Edit(QStringLiteral("editZN"))->setText(goal == 11 ? QStringLiteral("21001") : QStringLiteral("11002"));
        QPixmap picture;
        if (automatic) {
            if (world.sim.command("error px2:1.rtd1 mul=1.05").rfind("ok", 0) != 0)
                throw std::runtime_error("the simulator refused the thermometer's error");
            // The check runs inside the wizard's message and goes on to its report at once: its
            // tab is pictured from inside, as the flow rates show.
            QObject::connect(wizard->memAuto, &QPlainTextEdit::textChanged, wizard, [&] {
                if (picture.isNull() && wizard->memAuto->toPlainText().contains(QStringLiteral("Расход ГВС")))
                    picture = window.grab();
            });
            wizard->CheckBox(QStringLiteral("cbSkipProgrammingSec"))->setChecked(true);
            wizard->btnNext->click();
            if (!test::PumpUntilOrTimeout([&] { return !picture.isNull(); }, 120000))
                throw std::runtime_error("the check did not read the flow rates");
        } else {
            bool painted = false;
            QTimer::singleShot(500, [&] { painted = true; });
            WaitUntil([&] { return painted; });
            picture = window.grab();
        }
        if (!picture.save(QString::fromLocal8Bit(argv[2]), "PNG"))
            throw std::runtime_error("cannot save the picture");
        // The check's report and finish box before the wizard goes.
        if (automatic && !test::PumpUntilOrTimeout([&] { return !dialogs.boxes().empty(); }, 120000))
            throw std::runtime_error("the check did not finish");
        window.takeCentralWidget(); // the data module frees its wizards
        manager.reset();
        QCoreApplication::processEvents(); // the managers free their server clients
    } catch (const std::exception& e) {
        std::cerr << "px2_wizards_screenshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
