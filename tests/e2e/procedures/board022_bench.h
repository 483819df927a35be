#pragma once
// The 022 measuring board's check on the simulated rack of sim/benches/board022.bench: BrenmoSrv
// (started by a private bus) and the simulator's modules, bench control board and board, bound
// to a TProverka22Primary of the test's own. The procedure and the simulator run 200 times
// faster than real time; the board's clock is set from a wall clock that runs as fast, so the
// clock check sees only the drift of the run. A watchdog ends a check that hangs.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/stend20m.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka22_primary.h"
#include "tests/e2e/managers/managers_e2e.h"
#include "tests/e2e/procedures/poverka_bench.h"
#include "tests/support/test_waits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTime>

#include <gtest/gtest.h>

namespace brenmo::test {

// A whole check at the scale above, with its report (through a real office in the report's
// test), on a loaded machine.
inline constexpr int kCheckWaitMs = 300000 + testing::kOfficeWaitMs;

class TE2EProverka22 : public zeb::TProverka22Primary {
public:
    using TProverka22Primary::TProverka22Primary;
    // The PC's clock as fast as the procedure's.
    void ScaleClock(double scale)
    {
        started_.start();
        FClock = [this, scale, origin = zeb::NaiveNow()] { return origin.addMSecs(qint64(started_.elapsed() * scale)); };
    }

private:
    QElapsedTimer started_;
};

inline std::string Board022Bench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/board022.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/board022.bench");
    return file.readAll().toStdString();
}

class Board022E2E : public ::testing::Test {
protected:
    explicit Board022E2E(zeb::TBaseWork::SpreadsheetFactory factory, bool statistics = false)
        : zebLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return zeb::NewMBComBusClient(*world.connection); })
    {
        zeb::SetProcedureTimeScale(kTimeScale);
        open(zebLine, "zeb");
        open(norLine, "nor");
        if (statistics) {
            makeDatabase();
            zeb::TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Statistics"), 1);
        }
        // The simulator's clock and the test's scaled one each run 200 times faster than the
        // wall clock: a tenth of a second's hitch is twenty seconds of the board's clock.
        zeb::TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), 600);
        engine = std::make_unique<TE2EProverka22>(std::move(factory));
        engine->ScaleClock(kTimeScale);
        bind(engine->GIX(1), 1);
        bind(engine->GIX(2), 2);
        bind(engine->GKX(1), 3);
        bind(engine->GKX(2), 4);
        bind(engine->GRX(1), 5);
        bind(engine->GRX(2), 6);
        bind(engine->GRX(3), 7);
        engine->SetVersion(std::uint8_t(4));
        bindModel(*engine->Device(), 7);
        bindModel(engine->Stend(), 3);
        engine->SetZavodNumber(QStringLiteral("22007"));
        engine->SetWorkPlace(QStringLiteral("7"));
        engine->SetPoveritel(QStringLiteral("Иванов"));
        for (auto set : {&zeb::TBoardCheckBench::SetOporRes9, &zeb::TBoardCheckBench::SetOporRes10,
                         &zeb::TBoardCheckBench::SetOporRes22, &zeb::TBoardCheckBench::SetOporRes23})
            (engine.get()->*set)(QStringLiteral("500"));
        engine->FOnMessage = [](const QString& text) {
            if (std::getenv("BRENMO_TRACE_CHECK"))
                fprintf(stderr, "%s %s\n", qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"))),
                        text.toUtf8().constData());
        };
        engine->FOnState = [this](const zeb::TProcedureState& state) { states.push_back(state); };
        engine->FOnStatisticsError = [this](const QString& text) { statisticsErrors.push_back(text.toStdString()); };
    }
    ~Board022E2E() override
    {
        engine.reset();
        zeb::SetProcedureTimeScale(1);
    }

    void open(zeb::TModBusManager& line, const std::string& name)
    {
        line.SetComPort(world.port(name));
        line.SetComSpeed(19200);
        line.SetRetries(2);
        line.SetAnswerDelay(brenmo::testing::kSimAnswerMs);
        line.SetInterByte(brenmo::testing::kSimInterByteMs);
        line.SetConnected(true);
    }

    template <class Module>
    void bind(Module& module, int address)
    {
        module.SetMBManager(&zebLine);
        module.SetMBAddress(address);
        module.RequestQID();
    }

    void bindModel(zeb::TNORKBase& model, int address)
    {
        model.SetMBManager(&norLine);
        model.SetMBAddress(address);
        model.RequestQID();
    }

    std::filesystem::path databasePath() const
    {
        return std::filesystem::path(folders.dir.path().toStdString()) / "statistics.sqlite";
    }

    // The bench's own script makes the empty database.
    void makeDatabase()
    {
        const int code = QProcess::execute(QStringLiteral("python3"),
                                           {QStringLiteral(BRENMO_SOURCE_DIR "/scripts/make-statistics-db"),
                                            QString::fromStdString(databasePath().string())});
        ASSERT_EQ(code, 0);
    }

    // The whole check under the watchdog, then its report; the check's error, "" when none.
    std::string runCheck()
    {
        world.watchdog.start(kCheckWaitMs);
        std::string error;
        try {
            engine->RunCheck();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error.empty())
            zeb::WaitUntil([this] { return !states.empty() || world.fired; });
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "the check hung";
        return error;
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    ManagerWorld world{Board022Bench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(kTimeScale))}};
    ProgramFolders folders;
    zeb::TModBusManager zebLine;
    zeb::TModBusManager norLine;
    std::unique_ptr<TE2EProverka22> engine;
    std::vector<zeb::TProcedureState> states;
    std::vector<std::string> statisticsErrors;
};

} // namespace brenmo::test
