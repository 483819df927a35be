// TProverka22 on the simulated 022 boards of sim/benches/nor22.bench, through the real server:
// the calculator board's transit to the measuring board, which then gets system command 3, and
// the heat verification of the calculator board analysed as the 76.40 counts it.

#include "bench/core/message_pump.h"
#include "bench/procedures/proverka22.h"
#include "tests/e2e/procedures/proverka_bench.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

constexpr char kNor22Bench[] = "nor22.bench";
constexpr int kConverter = 1;

class Proverka22E2E : public test::ProverkaE2E<TProverka22, kNor22Bench> {
protected:
    Proverka22E2E()
    {
        connectDevice(QStringLiteral("НОРК-023 76.40.01"), kConverter);
        engine->SetZavodNumber(QStringLiteral("22017"));
    }

    // Pumps until the simulator's reply to COMMAND contains PART, within a generous bound.
    bool replyShows(const std::string& command, const std::string& part)
    {
        QElapsedTimer clock;
        clock.start();
        WaitUntil([&] { return sim(command).find(part) != std::string::npos || clock.elapsed() > 30000; });
        return sim(command).find(part) != std::string::npos;
    }
};

TEST_F(Proverka22E2E, TheMeasuringBoardIsReachedInTransitAndGetsSystemCommand3)
{
    EXPECT_EQ(sim("transit nor:1"), "ok off");
    EXPECT_EQ(run([&] { engine->EnterTransitMode(); }), "");
    EXPECT_EQ(sim("transit nor:1"), "ok on");

    // The wizard finds the measuring board through the converter and binds its model there.
    connectDevice(QStringLiteral("НОРК-022 76.20.01"), kConverter);
    ASSERT_EQ(engine->VersionID(), 4);
    EXPECT_EQ(sim("get nor:7 holding 3 1 u16"), "ok 0");
    EXPECT_EQ(run([&] { engine->SendSystemCommand3(); }), "");
    // Nothing is awaited: the board's system-command register gets 64 soon after.
    EXPECT_TRUE(replyShows("get nor:7 holding 3 1 u16", "ok 64")) << sim("get nor:7 holding 3 1 u16");
}

TEST_F(Proverka22E2E, TheHeatVerificationWritesSerialAndClockAndAnalysesAsType6)
{
    EXPECT_EQ(run([&] { engine->CheckHeat(); }), "");
    EXPECT_EQ(engine->VersionID(), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"Установка времени & заводского номера прибора", "Проверка тепла"}));
    EXPECT_EQ(holding("nor:1", 0x8000, "u32"), 22017);
    for (int channel = 1; channel <= 6; ++channel)
        EXPECT_EQ(engine->ChannelVerdict(channel, kVerdictHeat).toStdString(), "годен") << channel;
    EXPECT_EQ(steps, std::vector<int>{psHeatVerified});
}

} // namespace
