// The LUM's two protocols made by a real office from a check end to end, read back.

#include "tests/bench/reports/read_xls.h"
#include "tests/e2e/procedures/lum_bench.h"

#include <cstdlib>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// The reports of both modes, made by a real office and read back.
class ProverkaLUMReportE2E : public brenmo::test::ProverkaLUME2E {
protected:
    explicit ProverkaLUMReportE2E(double scale = brenmo::test::kTimeScale) : ProverkaLUME2E(scale) {}
    ~ProverkaLUMReportE2E() override { ::unsetenv("BRENMO_TEMPLATES_DIR"); }

    void checkReport(bool pribor)
    {
        ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1);
        makeWork(pribor, TBaseWork::OfficeSpreadsheet());
        ASSERT_EQ(runCheck(), "");
        ASSERT_TRUE(states.back().report && states.back().report->written) << states.back().report->error.toStdString();
        const zeb::test::Cells cells = zeb::test::ReadXls(states.back().report->path);
        auto cell = [&](int row, int column) {
            const auto found = cells.find({row, column});
            return found == cells.end() ? std::string("empty") : found->second;
        };
        EXPECT_EQ(cell(3, 2), "text 82001");
        EXPECT_EQ(cell(9, 2), "text годен");  // EEPROM counters
        EXPECT_EQ(cell(10, 2), "text годен"); // archive area
        EXPECT_EQ(cell(15, 2), "text годен"); // clock
        EXPECT_EQ(cell(19, 2), "text 12.5");
        EXPECT_EQ(cell(24, 2), "text годен"); // pulse input
        EXPECT_EQ(cell(28, 2), "text годен"); // resistance
        for (int point = 1; point <= 6; ++point) {
            EXPECT_EQ(cell(32, 1 + point), "text годен");
            EXPECT_EQ(cell(33, 1 + point), "text годен");
        }
        EXPECT_EQ(cell(14, 2), "text годен"); // mode jumpers
        EXPECT_EQ(cell(7, 2), "number 0");    // no item failed
        if (pribor) {
            EXPECT_EQ(cell(20, 2), "empty");
            EXPECT_EQ(cell(24, 4).rfind("number ", 0), 0u); // the flow deviation, %
            EXPECT_EQ(cell(28, 5).rfind("number 1", 0), 0u); // about 130 °C
            EXPECT_EQ(cell(32, 8).rfind("number ", 0), 0u);
        } else {
            EXPECT_EQ(cell(20, 2), "text 500");
            EXPECT_EQ(cell(21, 2), "text 32768");
            EXPECT_EQ(cell(24, 4), "empty");
        }
    }
};

// The whole device: its check slows the bench for its flow step (see lum_bench.h).
class ProverkaLUMDeviceReportE2E : public ProverkaLUMReportE2E {};

TEST_F(ProverkaLUMReportE2E, TheModuleProtocolHoldsTheCheck)
{
    checkReport(false);
}

TEST_F(ProverkaLUMDeviceReportE2E, TheDeviceProtocolHoldsTheCheckAndItsCalibration)
{
    checkReport(true);
}

} // namespace
