// The 024 boards and the programmer unit as the procedures use them, through BrenmoSrv and the
// simulator: the quadratic calibration of a primary board's resistance channel, its ninth
// pulse channel, the calculator board's volume by its pulse weight, the primary converter's
// command/error loop, and the programming of a board with the unit's status texts.

#include "bench/devices/nork24_primary.h"
#include "bench/devices/nork24_secondary.h"
#include "bench/devices/prog.h"
#include "bench/devices/regression_calibrate.h"
#include "tests/e2e/devices/model_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

const char* kBench = R"(
line nor rtu 19200 8N1
device 2 nork024s serial=24002
device 4 nork024p serial=24004
device 9 programmer program-time=100000 flash="НОРК-024 76.31.02"
source r resistance 100
source flow9 frequency 25
source gen frequency 1000 count=4000 off
wire r -> nor:4.rtd1
wire flow9 -> nor:4.v9
wire gen -> nor:2.v1
wire nor:9.target -> nor:4
)";

constexpr std::uint8_t kPrimaryType = 10;
constexpr std::uint8_t kCalculatorType = 11;

class Nork24E2E : public ::testing::Test {
protected:
    Nork24E2E() { SetProcedureTimeScale(60); }
    ~Nork24E2E() override { SetProcedureTimeScale(keptScale); }

    void simSays(const std::string& command)
    {
        const std::string reply = line.world.sim.command(command);
        EXPECT_EQ(reply.rfind("ok", 0), 0u) << command << ": " << reply;
    }

    const double keptScale = ProcedureTimeScale();
    test::ModelLine line{kBench, "nor", 19200, {"BRENMO_TIME_SCALE=60"}};
};

TEST_F(Nork24E2E, PrimaryBoardWithAQuadraticInputErrorIsCalibratedByTheDeviationFit)
{
    auto board = line.Attach<TNORK24Primary>(4, kPrimaryType);
    // Reads until the reading is within TOLERANCE of EXPECTED (the board measures the new
    // resistance at its next cycle).
    auto settle = [&](double expected, double tolerance) {
        return line.PollUntil(*board, [&] { return board->ReadStatus(4, 1); }, "StatusRead 4",
                              [&] { return std::fabs(board->GetR(1) - expected) < tolerance; });
    };
    // What the input makes of the resistance R before any correction of the board.
    const double add = 0.4, mul = 1.001, quad = 2e-6;
    auto raw = [&](double r) { return add + mul * r + quad * r * r; };
    simSays("error nor:4.rtd1 add=0.4 mul=1.001 quad=0.000002");

    // Neutral corrections, then the three points of the calibration frame.
    board->SetTAdd(1, 0);
    board->SetTMul(1, 0);
    board->SetTQuad(1, 0);
    line.Step(*board, [&] { return board->Calibrate(1, 2); }, "Calibrated 4");
    const double points[] = {100, 500, 1000};
    TRegressionCalibrate fit(3);
    fit.K = 0.001;
    for (int i = 0; i < 3; ++i) {
        simSays("set r " + std::to_string(points[i]));
        ASSERT_TRUE(settle(raw(points[i]), 0.002)) << points[i] << ": " << board->GetR(1);
        fit.X[std::size_t(i)] = board->GetR(1);
        fit.Y[std::size_t(i)] = points[i];
    }
    fit.FitDeviation(2);
    board->SetTAdd(1, fit.A);
    board->SetTMul(1, fit.B);
    board->SetTQuad(1, fit.C);
    line.Step(*board, [&] { return board->Calibrate(1, 2); }, "Calibrated 4");

    for (double ohm : {250.0, 750.0, 1000.0}) {
        simSays("set r " + std::to_string(ohm));
        ASSERT_TRUE(settle(ohm, 0.5)) << ohm << ": " << board->GetR(1);
        EXPECT_NEAR(board->GetR(1), ohm, 0.01);
    }
}

TEST_F(Nork24E2E, PrimaryBoardReadsItsNinthPulseChannel)
{
    auto board = line.Attach<TNORK24Primary>(4, kPrimaryType);
    EXPECT_TRUE(line.PollUntil(*board, [&] { return board->ReadStatus(5, 9); }, "StatusRead 5",
                               [&] { return std::fabs(board->GetFreq(9) - 25) < 1e-3; }))
        << board->GetFreq(9);
}

TEST_F(Nork24E2E, CalculatorBoardCountsTheVolumeOfItsPulseWeight)
{
    auto board = line.Attach<TNORK24Secondary>(2, kCalculatorType);
    board->SetKp(1, 1); // a litre a pulse
    EXPECT_DOUBLE_EQ(board->TNORKBase::GetKp(1), 0.001);
    line.Step(*board, [&] { return board->StartConsumption(1); }, "VerifyStarted 5");
    line.Step(*board, [&] { return board->Reset(); }, "ResetDone");
    line.Step(*board, [&] { return board->WriteParam(22, 1); }, "ParamWritten 22");
    simSays("set gen on");
    // The verification's volume: pulses / (pulse weight in l × 1000), in m³.
    const double expected = 4000 / (board->GetKp(1) * 1000);
    EXPECT_TRUE(line.PollUntil(*board, [&] { return board->ReadStatus(5, 1); }, "StatusRead 5",
                               [&] { return std::fabs(board->GetVolume(1) - expected) < 1e-4; }))
        << board->GetVolume(1);
    EXPECT_DOUBLE_EQ(expected, 4.0);
}

TEST_F(Nork24E2E, PrimaryConverterLoopEndsOnceItsErrorsClear)
{
    auto board = line.Attach<TNORK24Secondary>(2, kCalculatorType);
    simSays("pi-fault nor:2 2");
    int rounds = 0;
    for (;;) {
        ASSERT_LT(++rounds, 10);
        line.Step(*board, [&] { return board->WriteParam(27, 1); }, "ParamWritten 27");
        test::ModelLine::Countdown(10);
        line.Step(*board, [&] { return board->ReadParam(28, 1); }, "ParamRead 28");
        if (!board->HasPIErrors())
            break;
        // The operator mends the converter and retries.
        simSays("pi-fault nor:2 0");
    }
    EXPECT_EQ(rounds, 2);
}

TEST_F(Nork24E2E, ProgrammerIsBusyWhileItProgramsThenReportsItsStatusAsText)
{
    auto unit = line.Attach<TProg>(9, 255);
    struct Case {
        int status;
        QStringList texts;
    };
    const Case cases[] = {
        {0, {QStringLiteral("Успешно")}},
        {0x09,
         {QStringLiteral("Общая ошибка конфигурации программатора"), QStringLiteral("Неверное устройство")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        simSays("program-status nor:9 " + std::to_string(c.status));
        simSays("program-time nor:9 100000");
        line.Step(*unit, [&] { return unit->StartProgramming(); }, "ParamWritten 26");
        auto readStatus = [&] {
            line.world.watchdog.start(30000);
            unit->ReadDeviceStatus();
            WaitForAnswer(wfManager);
            ASSERT_FALSE(line.world.fired);
        };
        // The run is far from its end: the unit answers busy.
        readStatus();
        EXPECT_EQ(line.manager.LastResult(), 8);
        // Shortened to nothing, the run is over at the next request.
        simSays("program-time nor:9 0");
        readStatus();
        EXPECT_EQ(line.manager.LastResult(), 0);
        EXPECT_EQ(unit->GetProgStatus(), c.status);
        EXPECT_EQ(unit->GetProgStatusText(), c.texts);
    }
}

} // namespace
