#pragma once
// The 024 measuring board's rack for end-to-end tests: BrenmoSrv (started by a private bus) and
// the simulator playing sim/benches/board024.bench (modules and programmer unit on line "zeb",
// control board and board on "nor"), with a TProverka24Primary bound as the wizard binds it.

#include "bench/comm/mb_com_client.h"
#include "bench/comm/modbus_manager.h"
#include "bench/core/bench_ini.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/devices/device_clock.h"
#include "bench/devices/nork_base.h"
#include "bench/devices/prog.h"
#include "bench/devices/stend20m.h"
#include "bench/modules/gix.h"
#include "bench/modules/gkx.h"
#include "bench/modules/grx.h"
#include "bench/procedures/proverka24_primary.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/e2e/procedures/poverka_bench.h"
#include "tests/support/test_waits.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace brenmo::test {

using zeb::NaiveNow;
using zeb::NewMBComBusClient;
using zeb::SetProcedureTimeScale;
using zeb::TBaseWork;
using zeb::TModBusManager;
using zeb::TProcedureState;
using zeb::TProverka24Primary;

// The simulator and the procedures run this many times faster than real time. The board's
// clock runs scaled too, so the check reads it against a scaled PC clock; the line's latency,
// scaled as well (up to a second and a half on a loaded machine), is that many seconds of the
// clock, which the rack's clock tolerance allows.
inline constexpr double kScale = 200;

inline std::string Board024Bench()
{
    QFile file(QStringLiteral(BRENMO_SOURCE_DIR "/sim/benches/board024.bench"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/board024.bench");
    return file.readAll().toStdString();
}

// The check whose PC clock runs at the bench's time scale from the moment it is made.
class TScaledProverka24 : public TProverka24Primary {
public:
    explicit TScaledProverka24(SpreadsheetFactory factory) : TProverka24Primary(std::move(factory))
    {
        const QDateTime start = NaiveNow();
        elapsed_.start();
        FClock = [start, this] { return start.addMSecs(qint64(double(elapsed_.elapsed()) * kScale)); };
    }

private:
    QElapsedTimer elapsed_;
};

class Board024E2E : public ::testing::Test {
protected:
    Board024E2E()
        : zebLine(nullptr, [this] { return NewMBComBusClient(*world.connection); }),
          norLine(nullptr, [this] { return NewMBComBusClient(*world.connection); })
    {
        SetProcedureTimeScale(kScale);
        zeb::TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("ClockTolerance"), int(1.5 * kScale));
        open(zebLine, "zeb");
        open(norLine, "nor");
    }

    ~Board024E2E() override
    {
        engine.reset();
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

    void makeEngine(TBaseWork::SpreadsheetFactory factory)
    {
        engine = std::make_unique<TScaledProverka24>(std::move(factory));
        for (int n = 1; n <= 2; ++n)
            bind(engine->GIX(n), zebLine, n);
        for (int n = 1; n <= 2; ++n)
            bind(engine->GKX(n), zebLine, 2 + n);
        for (int n = 1; n <= 3; ++n)
            bind(engine->GRX(n), zebLine, 4 + n);
        bind(engine->Prog(), zebLine, 9);
        bind(engine->Stend(), norLine, 3);
        engine->SetVersion(std::uint8_t(10));
        bind(*engine->Device(), norLine, 7);
        engine->SetZavodNumber(QStringLiteral("24107"));
        engine->SetWorkPlace(QStringLiteral("Стенд 3"));
        for (auto set : {&TProverka24Primary::SetOporRes9, &TProverka24Primary::SetOporRes10,
                         &TProverka24Primary::SetOporRes22, &TProverka24Primary::SetOporRes23})
            (engine.get()->*set)(QStringLiteral("500"));
        engine->FOnState = [this](const TProcedureState& s) { states.push_back(s); };
    }

    template <class Target>
    static void bind(Target& target, TModBusManager& line, int address)
    {
        target.SetMBManager(&line);
        target.SetMBAddress(address);
        target.RequestQID();
    }

    // The step's error text, "" when it ended well.
    std::string run(const std::function<void()>& step)
    {
        world.watchdog.start(test::kRunWaitMs);
        std::string error = "none";
        try {
            step();
            error.clear();
        } catch (const std::exception& e) {
            error = e.what();
        }
        world.watchdog.stop();
        EXPECT_FALSE(world.fired) << "the step hung";
        return error;
    }

    std::string sim(const std::string& command) { return world.sim.command(command); }

    test::ManagerWorld world{Board024Bench().c_str(), {"BRENMO_TIME_SCALE=" + std::to_string(int(kScale))}};
    test::ProgramFolders folders;
    TModBusManager zebLine;
    TModBusManager norLine;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
    std::unique_ptr<TScaledProverka24> engine;
    std::vector<TProcedureState> states;
};

} // namespace brenmo::test
