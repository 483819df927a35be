// Takes the picture of a wizard as the operator opens it: Zeb417's main window (the program's
// data module and frame factory) on the simulated bench of the task, the task chosen in the
// main window's combo, once the wizard's bench step has searched the bench.
// Usage: zeb417_task_screenshot TARGET OUTPUT.png  (TARGET 5 to 12)

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/zeb_application.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/screen_picture.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "bench_run_settings.h"
#include "task_benches.h"
#include "zeb_world.h"

#include <QComboBox>
#include <QElapsedTimer>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The bench step has searched the bench and ended, or a box came up; at most 30 s.
void waitForBenchStep(const TVerificationWizard& wizard, const TMBMFrame& bench, const ScriptedDialogService& dialogs)
{
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] {
        const bool searched = bench.Connected() && !bench.DeviceRows().empty() && !bench.SearchRunning();
        return clock.elapsed() > 30000 || !dialogs.boxes().empty() || (searched && !wizard.CheckRunning());
    });
}

} // namespace

int main(int argc, char** argv)
{
    const int target = argc == 3 ? std::atoi(argv[1]) : 0;
    if (!test::kTaskBenches.count(target)) {
        std::cerr << "usage: zeb417_task_screenshot TARGET(5-12) OUTPUT.png\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    InstallScreenLocale();
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope(dialogs);
    try {
        const std::string bench = test::kTaskBenches.at(target);
        test::ZebWorld world(test::ReadSimBench(bench));
        test::WriteBenchRunSettings(bench, world);
        auto factory = std::make_shared<TZebFrameFactory>();
        auto manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        auto form = std::make_unique<TMainForm>(*manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "0.1.0", "", ""});
        form->resize(1100, 760);
        form->show();
        form->cbTargetGoal->setCurrentIndex(target);
        form->cbTargetGoalChange();
        const auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(target));
        if (!wizard)
            throw std::runtime_error("the task has no wizard");
        waitForBenchStep(*wizard, *manager->MBMFrameZEB(), dialogs);
        for (const auto& box : dialogs.boxes())
            std::cerr << "box: " << box.text.toStdString() << "\n";
        test::SaveSettledScreenPicture(*form, argv[2]);
        form.reset();
        manager.reset();
        QCoreApplication::processEvents(); // the managers free their server clients
    } catch (const std::exception& e) {
        std::cerr << "zeb417_task_screenshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
