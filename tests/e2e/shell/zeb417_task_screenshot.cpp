// Takes the picture of a target task as the operator sees it in Zeb417's main window at the
// window's default size (800 x 600): the program's data module and frame factory on the
// simulated bench of the task, the task chosen in the main window's combo.
//   Tasks 1-4: the bench and the devices' line opened and searched; the device's workspace shown.
//   Tasks 5-12: the wizard, once its bench step has searched the bench.
//   TARGET open: the wizard's "Открыть отчет" file dialog over the window (the screen's picture).
// Usage: zeb417_task_screenshot TARGET [open] OUTPUT.png  (TARGET 1 to 12)

#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/main_form.h"
#include "bench/shell/manager.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/qt_translations.h"
#include "bench/shell/screen_locale.h"
#include "bench/shell/search_device_dlg.h"
#include "bench/shell/zeb_application.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/e2e/frames/screen_picture.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "bench_run_settings.h"
#include "task_benches.h"
#include "zeb_world.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// Tasks 1-3 verify the default bench's 03x; task 4 a ZT module, with the modules its
// workspace needs.
const char* kZtBench = R"(
line zeb rtu 9600
device 1 gix
device 2 grx
line nor rtu 19200
device 3 zt
)";

struct WorkspaceBench {
    std::string text;
    const char* modules;
    const char* devices;
};

WorkspaceBench workspaceBench(int target)
{
    if (target == 4)
        return {kZtBench, "1-2", "3"};
    return {test::ReadSimBench("default.bench"), "1-7", "1"};
}

bool timedOut(const QElapsedTimer& clock)
{
    return clock.elapsed() > 30000;
}

// The bench step has searched the bench and ended, or a box came up; at most 30 s.
void waitForBenchStep(const TVerificationWizard& wizard, const TMBMFrame& bench, const ScriptedDialogService& dialogs)
{
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] {
        const bool searched = bench.Connected() && !bench.DeviceRows().empty() && !bench.SearchRunning();
        return timedOut(clock) || !dialogs.boxes().empty() || (searched && !wizard.CheckRunning());
    });
}

// What the operator does on a link frame: the port and speed, "Открыть", "Поиск" with NUMBERS.
void openAndSearch(TMBMFrame* link, const QString& port, int speed, const char* numbers)
{
    link->cbComPort->setEditText(port);
    link->cbComSpeed->setCurrentText(QString::number(speed));
    link->btnConnect->click();
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return link->Connected() || timedOut(clock); });
    if (!link->Connected())
        throw std::runtime_error("the link did not open");
    ScopedModalScript search([numbers](QDialog& d) {
        auto& dlg = dynamic_cast<TSearchDeviceDlg&>(d);
        dlg.LoadNumbers();
        dlg.editNumbers->setText(QString::fromLatin1(numbers));
        dlg.OKBtn->click();
        return dlg.result();
    });
    link->btnSearch->click();
    WaitForAnswer(wfSearch);
}

// The whole screen, taken while the modal file dialog is up; the dialog is then closed.
void pictureFileDialog(TVerificationWizard& wizard, const char* path)
{
    bool taken = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || taken)
            return;
        taken = true;
        test::LetWindowSettle();
        const QPixmap shot = dialog->screen()->grabWindow(0);
        dialog->reject();
        if (!shot.save(QString::fromLocal8Bit(path), "PNG"))
            throw std::runtime_error("cannot save the picture");
    });
    poll.start(50);
    wizard.btnOpen->click();
    if (!taken)
        throw std::runtime_error("no file dialog came up");
}

} // namespace

int main(int argc, char** argv)
{
    const bool open = argc == 4 && std::string(argv[2]) == "open";
    const int target = argc == 3 || open ? std::atoi(argv[1]) : 0;
    if (target < 1 || target > 12 || (open && target < 5)) {
        std::cerr << "usage: zeb417_task_screenshot TARGET(1-12) [open] OUTPUT.png\n";
        return 2;
    }
    const char* output = argv[argc - 1];
    TZebApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Бренмо ЗЕБ 417"));
    InstallProgramQtTranslations();
    InstallScreenLocale();
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope(dialogs);
    try {
        const bool wizardTask = target >= 5;
        const WorkspaceBench workspace = wizardTask ? WorkspaceBench{} : workspaceBench(target);
        test::ZebWorld world(wizardTask ? test::ReadSimBench(test::kTaskBenches.at(target)) : workspace.text);
        if (wizardTask)
            test::WriteBenchRunSettings(test::kTaskBenches.at(target), world);
        auto factory = std::make_shared<TZebFrameFactory>();
        auto manager = std::make_unique<TManager>(factory);
        factory->SetManager(manager.get());
        // The window's own placement: the default size when the settings hold none.
        auto form = std::make_unique<TMainForm>(*manager, TVersionInfo{"Бренмо ЗЕБ 417", "Бренмо", "0.1.0", "", ""});
        form->show();
        form->cbTargetGoal->setCurrentIndex(target);
        form->cbTargetGoalChange();
        if (wizardTask) {
            auto* wizard = dynamic_cast<TVerificationWizard*>(manager->WizardFrame(target));
            if (!wizard)
                throw std::runtime_error("the task has no wizard");
            waitForBenchStep(*wizard, *manager->MBMFrameZEB(), dialogs);
            if (open) {
                test::LetWindowSettle();
                pictureFileDialog(*wizard, output);
            }
        } else {
            openAndSearch(manager->MBMFrameZEB(), world.port("zeb"), 9600, workspace.modules);
            openAndSearch(manager->MBMFrameNOR(), world.port("nor"), 19200, workspace.devices);
            if (form->FamilyNode()->childCount() == 0)
                throw std::runtime_error("no device was found");
            form->SelectNode(form->FamilyNode()->child(0));
        }
        for (const auto& box : dialogs.boxes())
            std::cerr << "box: " << box.text.toStdString() << "\n";
        if (!open)
            test::SaveSettledScreenPicture(*form, output);
        form.reset();
        manager.reset();
        QCoreApplication::processEvents(); // the managers free their server clients
    } catch (const std::exception& e) {
        std::cerr << "zeb417_task_screenshot: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
