// The 024 measuring board's check end to end on its simulated rack: the flash through a busy
// programmer unit and the refusal of a silent one, a sound board that passes every check, and
// injected defects that fail their own check and the board.

#include "tests/e2e/procedures/board024_bench.h"

#include <sstream>

namespace {

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::Board024E2E;

TEST_F(Board024E2E, ASoundBoardIsFlashedThroughTheBusyUnitAndPassesEveryCheck)
{
    makeEngine([rec = recording] { return rec->open(); });
    std::vector<std::string> log;
    engine->FOnLog = [&](const QString& line) { log.push_back(line.toStdString()); };

    ASSERT_EQ(run([&] { engine->ProgramController(); }), "");
    EXPECT_EQ(log.back(), "Успешно");
    // The unit answered "busy" at least once before its status came: two status reads or more.
    std::istringstream requests(sim("requests zeb:9"));
    int statusReads = 0;
    for (std::string pdu; requests >> pdu;)
        statusReads += pdu == "07";
    EXPECT_GE(statusReads, 2);

    ASSERT_EQ(run([&] { engine->RunCheck(); }), "");
    EXPECT_TRUE(engine->BoardFit());
    EXPECT_FALSE(engine->FaultFlag());
    EXPECT_EQ(engine->Results().devicePulses[5], 1000) << "input 6 counts generator 1's first output";
    EXPECT_EQ(engine->Results().devicePulses[8], 650);
    // The board keeps its own filters and the sensors' supply is back on.
    EXPECT_EQ(sim("get nor:7 holding 5"), "ok 0");
    EXPECT_EQ(sim("get nor:7 holding 6"), "ok 0");
    EXPECT_EQ(sim("get nor:3 holding 1"), "ok 0");
}

TEST_F(Board024E2E, ASilentProgrammerUnitRefusesTheFlash)
{
    makeEngine([rec = recording] { return rec->open(); });
    ASSERT_EQ(sim("fault zeb:9 silence").rfind("ok", 0), 0u);
    EXPECT_EQ(run([&] { engine->ProgramController(); }), "") << "a silent error";
    EXPECT_FALSE(engine->Running());
}

struct TInjected {
    const char* name;
    const char* command;
    bool faultFlag;
    std::function<bool(const TProverka24Results&)> failed;
};

void PrintTo(const TInjected& c, std::ostream* out)
{
    *out << c.name;
}

class Board024Faults : public Board024E2E, public ::testing::WithParamInterface<TInjected> {};

TEST_P(Board024Faults, AnInjectedDefectFailsItsCheckAndTheBoard)
{
    const TInjected& c = GetParam();
    makeEngine([rec = recording] { return rec->open(); });
    ASSERT_EQ(sim(c.command).rfind("ok", 0), 0u) << c.command;

    ASSERT_EQ(run([&] { engine->RunCheck(); }), "");
    EXPECT_FALSE(engine->BoardFit());
    EXPECT_EQ(engine->FaultFlag(), c.faultFlag);
    EXPECT_TRUE(c.failed(engine->Results()));
    EXPECT_EQ(sim("get nor:3 holding 1"), "ok 0") << "the pin is lowered";
}

INSTANTIATE_TEST_SUITE_P(
    Defects, Board024Faults,
    ::testing::Values(
        TInjected{"ResistanceOffset", "error nor:7.rtd3 add=40", true,
                  [](const TProverka24Results& r) { return !r.resistancePass[0][2] && r.resistancePass[0][1]; }},
        TInjected{"ProtectionStuck", "protection-fault nor:3 stuck", false,
                  [](const TProverka24Results& r) { return !r.supplyProtectionPass; }}),
    [](const ::testing::TestParamInfo<TInjected>& info) { return info.param.name; });

} // namespace
