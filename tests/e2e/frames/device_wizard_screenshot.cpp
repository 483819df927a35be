// A picture of the 022 (target task 8) or 024 (target task 10) device's wizard on its
// serial-number tab after its bench tab has really searched the simulated bench of its device
// (sim/benches/nor22.bench or nor24.bench, through BrenmoSrv on a private bus): the modules
// found, Next pressed, the serials typed. Built once per device (WIZARD_GOAL, WIZARD_BENCH).
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor22_bench_screenshot OUTPUT.png   (scripts/screenshot nor22 runs it; nor24 likewise)

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "platform/qt/scripted_dialog_service.h"
#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/shell/zeb_world.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>

#include <functional>
#include <iostream>
#include <memory>

using namespace brenmo;
using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.png\n";
        return 2;
    }
    QApplication app(argc, argv);
    // Every box is recorded, none waits for a hand.
    ScriptedDialogService dialogs;
    ScopedDialogService scope{dialogs};
    try {
        test::ZebWorld world(test::ReadSimBench(WIZARD_BENCH));
        TBenchIni ini;
        WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), 19200);
        WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port("nor"), 19200);
        ini.WriteString(QStringLiteral("ModBusZEB"), QStringLiteral("search"), QStringLiteral("1-7"));
        ini.WriteString(QStringLiteral("ModBusNOR"), QStringLiteral("search"), QStringLiteral(WIZARD_DEVICE_ADDRESS));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), QStringLiteral("Иванов"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), QStringLiteral("3"));

        QMainWindow window; // outlives the data module, which frees its wizards
        auto factory = std::make_shared<TZebFrameFactory>();
        auto manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        manager->SetTargetGoal(WIZARD_GOAL);
        auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(WIZARD_GOAL));
        if (!wizard)
            throw std::runtime_error("no wizard for the target task");
        window.setCentralWidget(wizard);
        window.resize(800, 520);
        window.show(); // the bench tab: its links open and the bench is searched

        // The bench step is over when the modules are bound and Next leads on.
        TMBMFrame* bench = manager->MBMFrameZEB();
        if (!test::PumpUntilOrTimeout([&] { return bench->DeviceRows().size() >= 7 && !bench->SearchRunning()
                                    && wizard->btnNext->isEnabled(); },
                       60000))
            throw std::runtime_error("the bench step did not end");
        test::PumpUntilOrTimeout([] { return false; }, 300);
        if (!dialogs.boxes().empty())
            throw std::runtime_error("the bench step failed: " + dialogs.boxes().front().text.toStdString());
        wizard->btnNext->click();
        if (wizard->ActiveTabName() != QLatin1String("tsZN"))
            throw std::runtime_error("Next did not lead to the serial tab");
        wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral(WIZARD_SERIAL));
        if (QLineEdit* primary = wizard->Edit(QStringLiteral("editZN2")))
            primary->setText(QStringLiteral("2417"));
        test::PumpUntilOrTimeout([] { return false; }, 300);
        if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG"))
            throw std::runtime_error("cannot save the picture");
        window.takeCentralWidget();
        manager.reset();
        std::cout << argv[1] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
}
