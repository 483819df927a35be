// The 022 family and the bench control board as the procedures use them, through BrenmoSrv and
// the simulator: the primary board measuring against the reference the model writes, the
// calculator boards' temperature reads by firmware (the simulator's request log tells how many
// reads went out and where), the calculator board's transit to the primary board behind it,
// and the supply-protection check of the control board and the primary board, with the board
// faults that must fail it.

#include "bench/devices/nork22_primary.h"
#include "bench/devices/nork22_secondary.h"
#include "bench/devices/stend20m.h"
#include "tests/e2e/devices/model_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The primary board's channel 1 compares with a reference resistor of 499 Ohm.
const char* kBench = R"(
line nor rtu 19200 8N1
device 3 stend20m serial=303 release=45
device 5 nork022s type=6 serial=505
device 6 nork022s type=5 serial=606
device 7 nork022p serial=707
  reference 1 499
source r resistance 500
wire r -> nor:7.rtd1
wire nor:3.pin -> nor:7
wire nor:5.transit -> nor:7
)";

constexpr std::uint8_t kPrimaryType = 4;

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

class Nork22E2E : public ::testing::Test {
protected:
    // The requests the simulator's device DEV received since the last call (hex PDUs).
    std::vector<std::string> requestsOf(const std::string& dev)
    {
        std::vector<std::string> log = words(line.world.sim.command("requests " + dev));
        EXPECT_EQ(line.world.sim.command("requests " + dev + " clear"), "ok");
        if (log.empty() || log.front() != "ok")
            return {"error"};
        log.erase(log.begin());
        return log;
    }

    test::ModelLine line{kBench, "nor", 19200, {"BRENMO_TIME_SCALE=60"}};
};

TEST_F(Nork22E2E, PrimaryBoardReadsTheResistanceByTheReferenceWrittenToIt)
{
    auto primary = line.Attach<TNORK22Primary>(7, kPrimaryType);
    primary->SetTCW(1, true);
    line.Step(*primary, [&] { return primary->StartTemperature(1); }, "VerifyStarted 4");
    struct Case {
        int writtenOhm;
        double expectedOhm;
    };
    // The board knows its reference only by the written value: a wrong one scales the reading.
    const Case cases[] = {{499, 500.0}, {500, 500.0 * 500 / 499}, {499, 500.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writtenOhm);
        primary->SetRefResistance(1, c.writtenOhm);
        line.Step(*primary, [&] { return primary->WriteParam(10, 1); }, "ParamWritten 10");
        EXPECT_TRUE(line.PollUntil(*primary, [&] { return primary->ReadStatus(4, 1); }, "StatusRead 4",
                                   [&] { return std::fabs(primary->GetR(1) - c.expectedOhm) < 0.01; }))
            << primary->GetR(1);
    }
    line.Step(*primary, [&] { return primary->ReadParam(10, 2); }, "ParamRead 10");
}

TEST_F(Nork22E2E, CalculatorBoardReadsTheResistanceToo_OnlyWithTheSecondFirmware)
{
    struct Case {
        int address;
        std::uint8_t type;
        int point;
        std::vector<std::string> reads; // beyond the temperature read, in order
    };
    const Case cases[] = {
        {6, 5, 1, {}},
        {5, 6, 1, {"04C07A0002"}},
        {5, 6, 2, {"04C07C0002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " point " << c.point);
        auto board = line.Attach<TNORK22Secondary>(c.address, c.type);
        const std::string dev = "nor:" + std::to_string(c.address);
        requestsOf(dev);
        line.Step(*board, [&] { return board->ReadStatus(4, c.point); }, "StatusRead 4");
        std::vector<std::string> sent = requestsOf(dev);
        ASSERT_EQ(sent.size(), 1 + c.reads.size()) << ::testing::PrintToString(sent);
        EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()), c.reads);
    }
}

TEST_F(Nork22E2E, PrimaryModelOnTheCalculatorBoardsAddressReachesThePrimaryBoardInTransit)
{
    auto calculator = line.Attach<TNORK22Secondary>(5, 6);
    auto primary = line.Attach<TNORK22Primary>(5, kPrimaryType);

    line.Step(*calculator, [&] { return calculator->ReadStatus(8, 1); }, "StatusRead 8");
    EXPECT_EQ(calculator->GetSerial(), QStringLiteral("505"));
    line.Step(*calculator, [&] { return calculator->WriteParam(16, 1); }, "ParamRead 16");
    line.Step(*primary, [&] { return primary->ReadParam(5, 1); }, "ParamRead 5");
    EXPECT_EQ(primary->GetSerial(), QStringLiteral("707"));

    // Once the transit ends, the address is the calculator board's again.
    EXPECT_EQ(line.world.sim.command("transit nor:5 off"), "ok off");
    line.Step(*primary, [&] { return primary->ReadParam(5, 1); }, "ParamRead 5");
    EXPECT_EQ(primary->GetSerial(), QStringLiteral("505"));
}

// ---- the supply-protection check -------------------------------------------------------------------

// Where the check stopped.
enum class Verdict { Passed, NotTripped, Latched, NotReleased };

std::ostream& operator<<(std::ostream& out, Verdict v)
{
    const char* names[] = {"Passed", "NotTripped", "Latched", "NotReleased"};
    return out << names[int(v)];
}

struct ProtectionCase {
    const char* fault;
    Verdict verdict;
};

void PrintTo(const ProtectionCase& c, std::ostream* out)
{
    *out << c.fault;
}

class SupplyProtectionE2E : public ::testing::TestWithParam<ProtectionCase> {
protected:
    SupplyProtectionE2E() { SetProcedureTimeScale(60); }
    ~SupplyProtectionE2E() override { SetProcedureTimeScale(keptScale); }

    // The check as the primary board's procedure runs it: test mode and the pin raised by the
    // control board, the primary board's global error read, the PE6 latch read after a minute,
    // the pin lowered and the global error read again after a minute and a half.
    Verdict check()
    {
        line.Step(*stend, [&] { return stend->WriteParam(12, 1); }, "ParamWritten 12");
        stend->SetPinRaised(true);
        line.Step(*stend, [&] { return stend->WriteParam(13, 1); }, "ParamWritten 13");
        line.Step(*primary, [&] { return primary->ReadParam(11, 1); }, "ParamRead 11");
        if (!primary->HasGlobalError())
            return Verdict::NotTripped;
        test::ModelLine::Countdown(60);
        line.Step(*stend, [&] { return stend->ReadParam(15, 1); }, "ParamRead 15");
        if (stend->IsPE6Latched())
            return Verdict::Latched;
        stend->SetPinRaised(false);
        line.Step(*stend, [&] { return stend->WriteParam(13, 1); }, "ParamWritten 13");
        test::ModelLine::Countdown(90);
        line.Step(*primary, [&] { return primary->ReadParam(11, 1); }, "ParamRead 11");
        return primary->HasGlobalError() ? Verdict::NotReleased : Verdict::Passed;
    }

    const double keptScale = ProcedureTimeScale();
    test::ModelLine line{kBench, "nor", 19200, {"BRENMO_TIME_SCALE=60"}};
    std::shared_ptr<TStend20m> stend = line.Attach<TStend20m>(3, 7);
    std::shared_ptr<TNORK22Primary> primary = line.Attach<TNORK22Primary>(7, kPrimaryType);
};

TEST_P(SupplyProtectionE2E, CheckPassesOnlyWhenTheProtectionTripsAndRecoversWithoutLatching)
{
    const ProtectionCase& c = GetParam();
    ASSERT_EQ(line.world.sim.command(std::string("protection-fault nor:3 ") + c.fault),
              std::string("ok ") + c.fault);
    EXPECT_EQ(check(), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(Faults, SupplyProtectionE2E,
                         ::testing::Values(ProtectionCase{"none", Verdict::Passed},
                                           ProtectionCase{"latch", Verdict::Latched},
                                           ProtectionCase{"stuck", Verdict::NotReleased}),
                         [](const auto& info) { return std::string(info.param.fault); });

} // namespace
