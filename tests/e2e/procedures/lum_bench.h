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
#include "tests/support/test_waits.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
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

// The PC's clock runs at the bench's time scale, as the simulated device's does, and changes its
// pace when the bench does (SetClockScale).
class TScaledLUM : public TProverkaLUM {
public:
    using TProverkaLUM::TProverkaLUM;
    void ScaleClock(double scale)
    {
        clock_ = std::make_shared<PacedClock>(scale);
        FClock = [clock = clock_] { return clock->now(); };
    }
    void SetClockScale(double scale)
    {
        if (clock_)
            clock_->setScale(scale);
    }

private:
    class PacedClock {
    public:
        explicit PacedClock(double scale) : scale_(scale) { elapsed_.start(); }
        QDateTime now() const
        {
            const QDateTime at = start_.addMSecs(qint64(msAtOrigin_ + double(elapsed_.elapsed() - origin_) * scale_));
            return QDateTime(at.date(), at.time(), Qt::UTC);
        }
        // Goes on from where it stands at the new pace.
        void setScale(double scale)
        {
            const qint64 real = elapsed_.elapsed();
            msAtOrigin_ += double(real - origin_) * scale_;
            origin_ = real;
            scale_ = scale;
        }

    private:
        QDateTime start_ = QDateTime::currentDateTime();
        QElapsedTimer elapsed_;
        qint64 origin_ = 0;
        double msAtOrigin_ = 0;
        double scale_;
    };
    std::shared_ptr<PacedClock> clock_;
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

// The whole device's flow check reads the flow rate while a train of 50 s is still running, 25 s
// and two processing periods after its start: at the bench's scale of 200 the line's own latency
// (a generator start takes a tenth of a second) would eat that margin. No other step of the check
// has such a deadline, so the bench runs at kTimeScale and slows to this scale, the simulator,
// the procedures and the PC's clock alike, when the check announces its flow step.
inline constexpr double kFlowCheckTimeScale = 10;
inline const QString kFlowCheckHeading = QStringLiteral("Проверка относительной погрешности измерения объемного расхода");

// The bench (the simulator through SIM, a control command, the procedures' clock and WORK's PC
// clock) at SCALE.
inline void SetBenchScale(TScaledLUM& work, const std::function<std::string(const std::string&)>& sim, double scale)
{
    const std::string reply = sim("scale " + std::to_string(int(scale)));
    if (reply.rfind("ok", 0) != 0)
        ADD_FAILURE() << "the simulator kept its scale: " << reply;
    SetProcedureTimeScale(scale);
    work.SetClockScale(scale);
}

// WORK's check slows the bench to kFlowCheckTimeScale when it starts its flow step; its log
// goes on to where it went before.
inline void SlowDownForTheFlowCheck(TScaledLUM& work, std::function<std::string(const std::string&)> sim)
{
    work.FOnLog = [&work, sim = std::move(sim), previous = std::move(work.FOnLog)](const QString& line) {
        if (line == kFlowCheckHeading)
            SetBenchScale(work, sim, kFlowCheckTimeScale);
        if (previous)
            previous(line);
    };
}

class ProverkaLUME2E : private WidgetAppFirst, public ::testing::Test {
protected:
    explicit ProverkaLUME2E(double scale = kTimeScale)
        : scale_(scale),
          world(LumBench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(scale))}),
          zebLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        SetProcedureTimeScale(scale_);
        // The clock is set and read over the line: at the bench's scale, the line's latency of a
        // loaded machine (up to a second and a half) alone is that many seconds of the clock.
        TBenchIni ini;
        ini.WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), int(1.5 * scale_));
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
        line.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
        line.SetInterByte(brenmo::testing::kSimInterByteMs);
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
        if (pribor) {
            const auto simCommand = [this](const std::string& command) { return sim(command); };
            SetBenchScale(*work, simCommand, scale_); // a check before may have slowed it
            SlowDownForTheFlowCheck(*work, simCommand);
        }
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
