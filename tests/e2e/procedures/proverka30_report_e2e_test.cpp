// The 03x board check's report end to end: a good board checked and calibrated on its rack (see
// board03x_rack.h), its report written by a real headless office from the board03x template
// and read back with xlrd.

#include "tests/bench/reports/read_xls.h"
#include "tests/bench/reports/test_offices.h"
#include "tests/e2e/procedures/board03x_rack.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

namespace fs = std::filesystem;

std::string CellIn(const zeb::test::Cells& cells, int row, int column)
{
    // A cell the map lacks comes back as an empty string, so a comparison with expected text fails
    // instead of throwing.
    const auto found = cells.find({row, column});
    return found == cells.end() ? std::string() : found->second;
}

// Strips the seven characters of "number " and parses the rest, so "number 40" gives 40. A text or
// absent cell gives -1e300, far outside the ranges checked below.
double NumberIn(const zeb::test::Cells& cells, int row, int column)
{
    const std::string cell = CellIn(cells, row, column);
    return cell.rfind("number ", 0) == 0 ? std::stod(cell.substr(7)) : -1e300;
}

// The templates the build made.
struct BuiltTemplates {
    BuiltTemplates() { ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1); }
    ~BuiltTemplates() { ::unsetenv("BRENMO_TEMPLATES_DIR"); }
};

TEST(Proverka30ReportE2E, TheReportOfACalibratedBoardHoldsItsResults)
{
    // Declared first, so the variable is set before the offices and the rack are made and is
    // removed only after both are destroyed.
    BuiltTemplates templates;
    QTemporaryDir officeDir;
    zeb::test::TestOffices offices{fs::path(officeDir.path().toStdString()) / "office"};
    brenmo::test::Board03xRack rack{offices.Factory()};
    ASSERT_TRUE(rack.Opened());
    rack.CheckUpToCalibration();
    rack.work->RunCheck();
    rack.work->StartReport();
    ASSERT_TRUE(rack.WaitForReport());
    const TReportOutcome& report = rack.Report();
    // Stops the test here when no report was written, since the lines below read the file at its
    // path.
    ASSERT_TRUE(report.written) << report.error.toStdString();
    EXPECT_EQ(report.path.filename(), "30417.xls");

    const zeb::test::Cells cells = zeb::test::ReadXls(report.path);
    EXPECT_EQ(CellIn(cells, 7, 2), "text годен");
    EXPECT_EQ(CellIn(cells, 8, 2), "text годен");
    EXPECT_EQ(CellIn(cells, 10, 2), "text 500");
    EXPECT_EQ(CellIn(cells, 11, 2), "text 32768,00");
    EXPECT_EQ(CellIn(cells, 17, 2), "text годен"); // the clock
    EXPECT_EQ(CellIn(cells, 19, 2), "text годен"); // the archive area
    EXPECT_EQ(CellIn(cells, 23, 2), "text 4,5");
    EXPECT_EQ(CellIn(cells, 28, 2), "text 9");
    for (int channel = 1; channel <= 3; ++channel) {
        SCOPED_TRACE(channel);
        // Channels 1 to 3 take rows 31 to 33; column 2 must hold 40, 50 and 60 there, and column 3
        // must come within 1 of it.
        const int row = 30 + channel;
        EXPECT_DOUBLE_EQ(NumberIn(cells, row, 2), 30 + 10 * channel);
        EXPECT_NEAR(NumberIn(cells, row, 3), 30 + 10 * channel, 1);
        // The tolerance is 5 % of column 5. If both cells were missing it would be negative, so
        // two equal -1e300 values still fail.
        EXPECT_NEAR(NumberIn(cells, row, 6), NumberIn(cells, row, 5), 0.05 * NumberIn(cells, row, 5));
        EXPECT_EQ(CellIn(cells, row, 8), "text годен");
    }
    offices.ExpectGone();
}

} // namespace
