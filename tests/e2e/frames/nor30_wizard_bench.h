#pragma once
// The 03x board's wizard on the simulated 03x rack (sim/benches/board03x.bench) as the program
// makes it: the data module with the frame factory, its link frames to BrenmoSrv (started by a
// private bus), the simulator and the procedure's clock scaled. The reports go to a recording
// spreadsheet, so a test can count them. The operator's steps (the serial tab typed, Enter in
// the edits) are here; a watchdog ends a run that hangs.

#include "bench/comm/link_settings.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/shell/manager.h"
#include "platform/qt/scripted_dialog_service.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/frames/wizard_rig.h"
#include "tests/e2e/procedures/board03x_rack.h"
#include "tests/e2e/shell/zeb_world.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace brenmo::test {

// A whole board with its calibration on a loaded machine.
inline constexpr int kNor30RunMs = 300000;

// Pumps until DONE holds or MS have passed; whether DONE holds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = kNor30RunMs)
{
    return PumpUntilOrTimeout(done, ms);
}

inline void PressEnter(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// TEXT typed into EDIT key by key, over what it held.
inline void TypeText(QLineEdit* edit, const QString& text)
{
    edit->clear();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
}

class Nor30WizardBench {
public:
    Nor30WizardBench()
    {
        zeb::SetProcedureTimeScale(kBoard03xScale);
        ::setenv("BRENMO_PROGRAM_DIR", files.path().toLocal8Bit().constData(), 1);
        zeb::TBenchIni ini;
        zeb::WriteLinkPort(ini, QStringLiteral("ModBusZEB"), world.port("zeb"), 9600);
        zeb::WriteLinkPort(ini, QStringLiteral("ModBusNOR"), world.port("nor"), 19200);
        WriteLinkRetries(ini);
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("PN"), QStringLiteral("4"));
        ini.WriteString(QStringLiteral("Proverka"), QStringLiteral("Pov"), QStringLiteral("Петров"));
        // The simulated board's clock runs faster than the computer's: allow an hour.
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), 3600);

        manager = std::make_unique<zeb::TManager>(factory);
        factory->SetDataModule(manager.get());
        manager->SetTargetGoal(6);
        wizard = dynamic_cast<zeb::TNOR30ProvFrame*>(manager->WizardFrame(6));
        if (!wizard)
            throw std::logic_error("the factory gave target task 6 no 03x board wizard");
        window.setCentralWidget(wizard);
        ArmRunWatchdog(watchdog, fired, kNor30RunMs);
    }
    ~Nor30WizardBench()
    {
        EndWizardRun(watchdog, window, manager);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    QLineEdit* Edit(const char* name) const { return wizard->Edit(QString::fromLatin1(name)); }

    // The bench tab as the program shows it: the window opens, the links open, the bench and the
    // board are searched. True when the tab asks for Next.
    bool BenchStep()
    {
        wizard->Memo(QStringLiteral("memZEB"))->clear();
        window.show();
        return PumpUntil([&] {
            return wizard->Memo(QStringLiteral("memZEB"))->toPlainText().contains(QStringLiteral("Нажмите кнопку")) ||
                   !dialogs.boxes().empty();
        }) && dialogs.boxes().empty();
    }

    // The serial tab typed as the operator does (a key in the serial's edit starts a new
    // board's results), Enter from edit to edit; the last Enter is Next. The edits' focus is
    // noted for the caller.
    void SerialTab(const QString& serial, const QString& oporRes)
    {
        TypeText(Edit("editZN"), serial);
        PressEnter(Edit("editZN"));
        focusAfterSerial = window.focusWidget();
        TypeText(Edit("editOporRes"), oporRes);
        PressEnter(Edit("editOporRes"));
        focusAfterOporRes = window.focusWidget();
        PressEnter(Edit("meditQuartzFreq")); // 68,00 as the form offers it
    }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    // Every box is answered by the script; the run's own watchdog ends a wait that hangs.
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    ZebWorld world{Board03xBench(), {"BRENMO_TIME_SCALE=" + std::to_string(kBoard03xScale)}};
    QTemporaryDir files;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    // The program's factory, except that the 03x board's wizard writes its reports to RECORDING.
    std::shared_ptr<OneWizardFactory<zeb::TNOR30ProvFrame>> factory =
        std::make_shared<OneWizardFactory<zeb::TNOR30ProvFrame>>(6, [r = recording] {
            return new zeb::TNOR30ProvFrame(nullptr, [r] { return r->open(); });
        });
    std::unique_ptr<zeb::TManager> manager;
    zeb::TNOR30ProvFrame* wizard = nullptr;
    QMainWindow window;
    QWidget* focusAfterSerial = nullptr;
    QWidget* focusAfterOporRes = nullptr;
    QTimer watchdog;
    bool fired = false;
};

} // namespace brenmo::test
