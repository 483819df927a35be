#pragma once
// The 03x board check on its simulated rack (sim/benches/board03x.bench): BrenmoSrv started by
// a private bus, both lines opened through it, the procedure's two resistance modules and its
// generator bound at the addresses the wizard finds, the board bound at address 1, the real
// temperature calibration frame, and the simulator and the procedures' clock sixty times faster
// than real time (the clock check's tolerance widened to match). A watchdog ends a run that hangs, so a broken test fails instead of running
// into the time-out. The steps run in the order the wizard calls them.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka30.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/shell/zeb_world.h"
#include "tests/support/test_waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brenmo::test {

inline constexpr int kBoard03xScale = 60;
// Generous for a loaded machine: the whole check with its calibration takes seconds; the
// watchdog also holds the report after it, through a real office in the report's test.
inline constexpr int kBoard03xWaitMs = 240000 + testing::kOfficeWaitMs;

inline std::string Board03xBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/board03x.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/board03x.bench");
    return file.readAll().toStdString();
}

class Board03xRack {
public:
    explicit Board03xRack(zeb::TBaseWork::SpreadsheetFactory spreadsheets)
        : world(Board03xBench(), {"BRENMO_TIME_SCALE=" + std::to_string(kBoard03xScale)})
    {
        zeb::SetProcedureTimeScale(kBoard03xScale);
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        open(zebLine, "zeb", 9600);
        open(norLine, "nor", 19200);
        // The simulated board's clock runs sixty times faster than the computer's: the clock
        // check allows an hour, a minute of the test's time.
        zeb::TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), 3600);
        work = std::make_unique<zeb::TProverka30>(std::move(spreadsheets));
        work->FOnState = [this](const zeb::TProcedureState& s) { states.push_back(s); };
        bind(work->GRX(), 3);
        bind(work->SecondGRX(), 7);
        bind(work->GIX(), 8);
        work->SetVersion(QStringLiteral("63.01.01"));
        work->SetVersion(std::uint8_t(2));
        zeb::TNORKBase* board = work->Device();
        board->SetMBManager(&norLine);
        board->SetMBAddress(1);
        board->RequestQID();
        frame.SetDeviceID(0);
        work->SetCalibrateTFrame(&frame);
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            fired = true;
            zeb::UserAbort = true;
        });
        watchdog.start(kBoard03xWaitMs);
    }
    ~Board03xRack()
    {
        watchdog.stop();
        work.reset();
        zeb::UserAbort = false;
        zeb::SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    bool Opened() const { return zebLine.Connected() && norLine.Connected(); }

    // The serial, interface and supply-current pages as an operator with a good board goes
    // through them (currents in mA), up to the calibration page.
    void CheckUpToCalibration()
    {
        QString mode;
        work->SetZavodNumber(QStringLiteral("30417"));
        work->SetPoveritel(QStringLiteral("Петров"));
        work->SetWorkPlace(QStringLiteral("4"));
        work->SetOporRes(QStringLiteral("500"));
        work->SetQuartzFreq(QStringLiteral("32768,00"));
        work->CheckModeChange(1, mode);

        work->SetContrastError(0);
        work->SetModeError(0);
        work->SetKeyboardError(0);
        work->SetRS232Check(0);
        work->SetDeviceTimeAndSerial();
        work->WriteQuartzAndOporRes();

        work->SetActiveInputMode();
        work->StartPulseInputCheck();
        work->AnalyzePulseInputs();
        work->SetPassiveInputMode();
        work->PrepareForStorage();
        work->SetCurrentAct(QStringLiteral("4,5"));
        work->SetCurrentRS232(QStringLiteral("3.1"));

        work->StartTemperatureCheck();
        work->AnalyzeTemperature();
        work->SetCurrentAD(QStringLiteral("2.7"));

        work->CheckEEPROM();
        work->RunEEPROMLoad();
        work->RunEEPROMLoad();
        work->EndEEPROMLoad();
        work->SetCurrentEEPROM(QStringLiteral("6.2"));

        work->PrepareForStorage();
        work->SetCurrentIdle(QStringLiteral("0.8"));
        work->SetCurrentModem(QStringLiteral("9"));
    }

    // Pumps until the report's finish has come; false when the time ran out.
    bool WaitForReport(int ms = testing::kOfficeWaitMs)
    {
        QElapsedTimer clock;
        clock.start();
        zeb::WaitUntil([&] { return Reported() || clock.elapsed() > ms; });
        return Reported();
    }
    bool Reported() const
    {
        for (const zeb::TProcedureState& s : states)
            if (s.code == 9)
                return true;
        return false;
    }
    const zeb::TReportOutcome& Report() const
    {
        for (const zeb::TProcedureState& s : states)
            if (s.code == 9 && s.report)
                return *s.report;
        throw std::logic_error("no report");
    }

    std::string Command(const std::string& line) { return world.sim.command(line); }

    struct AppFirst {
        AppFirst() { testing_support::ensureApp(); }
    } app_;
    // No box may block a run: every one is answered by the script.
    brenmo::ScriptedDialogService dialogs;
    brenmo::ScopedDialogService dialogScope{dialogs};
    QTemporaryDir programDir;
    ZebWorld world;
    zeb::TModBusManager zebLine{nullptr, [] { return zeb::NewMBComBusClient(); }};
    zeb::TModBusManager norLine{nullptr, [] { return zeb::NewMBComBusClient(); }};
    zeb::TNORCalibrateTFrame frame;
    std::unique_ptr<zeb::TProverka30> work;
    std::vector<zeb::TProcedureState> states;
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
    void bind(zeb::TModuleDriver& module, int address)
    {
        module.SetMBManager(&zebLine);
        module.SetMBAddress(address);
        module.RequestQID();
    }
};

} // namespace brenmo::test
