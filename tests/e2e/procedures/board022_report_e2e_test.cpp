// The 022 measuring board's report through a real headless office: a board with a pulse loss
// on channel 3 leaves its protocol, under the unfit board's name, with every cell the check
// fills.

#include "tests/bench/reports/read_xls.h"
#include "tests/bench/reports/test_offices.h"
#include "tests/e2e/procedures/board022_bench.h"

#include <QTemporaryDir>

namespace {

using namespace brenmo;
using namespace brenmo::test;
namespace fs = std::filesystem;

std::string CellIn(const zeb::test::Cells& cells, int row, int column)
{
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string("empty") : found->second;
}

// Made before the procedure that reports through them.
struct OfficeHolder {
    OfficeHolder() { ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1); }
    ~OfficeHolder() { ::unsetenv("BRENMO_TEMPLATES_DIR"); }
    QTemporaryDir officeDir;
    std::unique_ptr<zeb::test::TestOffices> offices =
        std::make_unique<zeb::test::TestOffices>(fs::path(officeDir.path().toStdString()) / "office");
};

class Board022Report : protected OfficeHolder, public Board022E2E {
protected:
    Board022Report() : Board022E2E(offices->Factory()) {}
};

TEST_F(Board022Report, TheProtocolHoldsEveryCellOfTheCheck)
{
    ASSERT_EQ(sim("error nor:7.v3 mul=0.9").rfind("ok", 0), 0u);
    ASSERT_EQ(runCheck(), "");
    ASSERT_EQ(states.size(), 1u);
    ASSERT_TRUE(states[0].report && states[0].report->written) << states[0].report->error.toStdString();
    EXPECT_EQ(states[0].report->path, engine->ReportDir() / "err_22007_0.xls");

    const zeb::test::Cells cells = zeb::test::ReadXls(states[0].report->path);
    EXPECT_EQ(CellIn(cells, 2, 2), "text 7");
    EXPECT_EQ(CellIn(cells, 3, 2), "text 22007"); // the serial stays as entered
    EXPECT_EQ(CellIn(cells, 5, 2), "text Иванов");
    // Channel rows 10-15: pulses, frequency, resistance, then the six current points.
    for (int ch = 1; ch <= 6; ++ch) {
        SCOPED_TRACE(ch);
        const std::string fit = ch == 3 ? "text не годен" : "text годен";
        EXPECT_EQ(CellIn(cells, 9 + ch, 2), fit);
        EXPECT_EQ(CellIn(cells, 9 + ch, 3), fit);
        EXPECT_EQ(CellIn(cells, 9 + ch, 4), "text годен");
        for (int p = 1; p <= 6; ++p)
            EXPECT_EQ(CellIn(cells, 9 + ch, 4 + p), "text годен") << p;
    }
    for (int input = 1; input <= 3; ++input)
        EXPECT_EQ(CellIn(cells, 18, 1 + input), "text годен");
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(CellIn(cells, 21, 1 + r), "text 500");
        EXPECT_EQ(CellIn(cells, 22, 1 + r), "text годен");
    }
    EXPECT_EQ(CellIn(cells, 24, 2), "text годен"); // clock
    EXPECT_EQ(CellIn(cells, 25, 2), "text годен"); // supply protection
}

} // namespace
