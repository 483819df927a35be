#pragma once
// TProverkaLUM end to end: the procedure through BrenmoSrv against the simulated LUM of
// sim/benches/lum.bench (the real calibration frames for the whole-device mode), bound as the
// LUM wizard binds it, with the manual pages' entries made by the test.

#include "bench/core/bench_ini.h"
#include "bench/frames/calibrate_p_frame.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/procedures/proverka_lum.h"
#include "platform/qt/scripted_dialog_service.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/support/test_app.h"
#include "tests/e2e/procedures/poverka_bench.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brenmo::test {

using namespace brenmo::zeb;

inline std::string LumBench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/lum.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/lum.bench");
    return file.readAll().toStdString();
}

// The PC's clock runs at the bench's time scale, as the simulated device's does.
class TScaledLUM : public TProverkaLUM {
public:
    using TProverkaLUM::TProverkaLUM;
    void ScaleClock(double scale)
    {
        const QDateTime start = QDateTime::currentDateTime();
        FClock = [start, scale, elapsed = std::make_shared<QElapsedTimer>()]() {
            if (!elapsed->isValid())
                elapsed->start();
            const QDateTime now = start.addMSecs(qint64(double(elapsed->elapsed()) * scale));
            return QDateTime(now.date(), now.time(), Qt::UTC);
        };
    }
};

// Every verdict the check makes in both modes.
inline void ExpectAllLumVerdictsPassed(const TLumResults& r)
{
    EXPECT_TRUE(r.resistancePassed[1]);
    EXPECT_TRUE(r.frequencyPassed[1]);
    EXPECT_TRUE(r.pulseInputPassed[1]);
    EXPECT_TRUE(r.activeModePassed);
    EXPECT_TRUE(r.passiveModePassed);
    EXPECT_TRUE(r.clockOK);
    EXPECT_EQ(r.modeError, 0);
    EXPECT_FALSE(r.archiveError);
    EXPECT_FALSE(r.eepromCounterError);
    EXPECT_FALSE(r.failure);
    for (int q = 1; q <= 6; ++q)
        for (int p = 1; p <= 2; ++p)
            EXPECT_TRUE(r.pressurePassed[std::size_t(q)][std::size_t(p)]) << "point " << q << " channel " << p;
}

// The frames are widgets: the bench application must exist before the world makes a plain one.
struct WidgetAppFirst {
    WidgetAppFirst() { testing_support::ensureApp(); }
};

// The module's check runs 200 times faster than real time. The whole device's flow check reads
// the flow rate while a train of 50 s is still running, 25 s and two processing periods after
// its start: at 200 times the line's own latency (a generator start takes a tenth of a second)
// would eat that margin, so its bench runs only 10 times faster, and the calibration frames
// measure in periods of 4 s, as the check itself does, and settle for 10 s.
inline constexpr double kDeviceTimeScale = 10;

class ProverkaLUME2E : private WidgetAppFirst, public ::testing::Test {
protected:
    explicit ProverkaLUME2E(double scale = kTimeScale)
        : scale_(scale),
          world(LumBench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(scale))}),
          zebLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        SetProcedureTimeScale(scale_);
        // The clock is read over the line: at these time scales its latency alone is seconds.
        TBenchIni ini;
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), 60);
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("ЛУМ период измерения (температура)"), 4);
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("ЛУМ период измерения(давление)"), 4);
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("ЛУМ время установки (температура)"), 10);
        ini.WriteInteger(QStringLiteral("Times"), QStringLiteral("ЛУМ время установки (давление)"), 10);
        open(zebLine, "zeb");
        open(norLine, "nor");
    }
    ~ProverkaLUME2E() override
    {
        work.reset();
        SetProcedureTimeScale(1);
    }

    void open(TModBusManager& line, const std::string& name)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(19200);
        line.SetRetries(2);
        line.SetAnswerDelay(500);
        line.SetConnected(true);
    }

    void makeWork(bool pribor, TBaseWork::SpreadsheetFactory factory)
    {
        work = std::make_unique<TScaledLUM>(std::move(factory));
        work->ScaleClock(scale_);
        work->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
        work->SetVersion(QStringLiteral("ЛУМ 82.01.05"));
        work->SetZavodNumber(QStringLiteral("82001"));
        work->SetWorkPlace(QStringLiteral("3"));
        work->SetPoveritel(QStringLiteral("Петров"));
        for (auto [module, at] : {std::pair<TModuleDriver*, int>{&work->GRX(), 5}, {&work->GKX(), 3}, {&work->GIX(), 1}}) {
            module->SetMBManager(&zebLine);
            module->SetMBAddress(at);
            module->RequestQID();
        }
        TNORKBase* lum = work->Device();
        lum->SetMBManager(&norLine);
        lum->SetMBAddress(1);
        lum->RequestQID();
        work->SetPribor(pribor);
        temperatureFrame.SetDeviceName(QStringLiteral("ЛУМ 82.01.05"));
        pressureFrame.SetDeviceName(QStringLiteral("ЛУМ 82.01.05"));
        work->SetCalibrateTFrame(&temperatureFrame);
        work->SetCalibratePFrame(&pressureFrame);
        // The manual pages' entries.
        if (!pribor) {
            work->SetOporRes(QStringLiteral("500"));
            work->SetQuartzFreq(QStringLiteral("32768"));
        }
        work->SetCurrent(QStringLiteral("12.5"));
        work->SetContrastButtonsError(0);
        work->SetCurrentError(0);
        work->SetRS232Check(0);
    }

    void makeRecordedWork(bool pribor)
    {
        makeWork(pribor, [rec = recording] { return rec->open(); });
    }

    // The check under the watchdog up to its report; its error text, "" when it ended well.
    std::string runCheck()
    {
        world.watchdog.start(kRunWaitMs);
        std::string error;
        try {
            // The manual pages first: the operator sets the mode jumper, the counters are reset.
            QString result;
            if (sim("jumper nor:1 1").rfind("ok", 0) != 0)
                throw std::runtime_error("the simulated LUM took no jumper");
            work->CheckModeChange(1, result);
            work->ResetCounters(result);
            work->RunCheck();
            WaitUntil([&] { return !states.empty() && states.back().code == 9; });
        } catch (const std::exception& e) {
            error = e.what();
        }
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "a check hung";
        return error;
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    // Every verdict the check makes in both modes.
    static void ExpectAllPassed(const TLumResults& r) { ExpectAllLumVerdictsPassed(r); }

    double scale_;
    ManagerWorld world;
    ProgramFolders folders;
    TModBusManager zebLine;
    TModBusManager norLine;
    ScriptedDialogService dialogs;
    ScopedDialogService dialogScope{dialogs};
    TNORCalibrateTFrame temperatureFrame;
    TNORCalibratePFrame pressureFrame;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<TScaledLUM> work;
    std::vector<TProcedureState> states;
};

} // namespace brenmo::test
