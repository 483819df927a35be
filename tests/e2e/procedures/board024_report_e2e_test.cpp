// The 024 measuring board's report through a real office, read back with an independent
// reader: every check's cell of a board with one failed resistance channel.

#include "tests/bench/reports/read_xls.h"
#include "tests/e2e/procedures/board024_bench.h"

namespace {

using namespace brenmo;
using namespace brenmo::zeb;
using brenmo::test::Board024E2E;

// Scopes the templates folder to one test: the destructor unsets the variable even when a failed
// ASSERT returns early, so later tests in the process don't inherit it.
class BuiltTemplates {
public:
    BuiltTemplates() { ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1); }
    ~BuiltTemplates() { ::unsetenv("BRENMO_TEMPLATES_DIR"); }
};

TEST_F(Board024E2E, OfficeTheReportHoldsEveryCheck)
{
    BuiltTemplates templates;
    makeEngine(TBaseWork::OfficeSpreadsheet());
    ASSERT_EQ(sim("error nor:7.rtd3 add=40").rfind("ok", 0), 0u);
    ASSERT_EQ(run([&] { engine->RunCheck(); }), "");
    // The check returns before its report is finished, so the wait for the report's state needs a
    // watchdog of its own.
    world.watchdog.start(brenmo::test::kRunWaitMs);
    WaitUntil([&] { return !states.empty(); });
    world.watchdog.stop();
    ASSERT_FALSE(states.empty());
    ASSERT_TRUE(states[0].report);
    ASSERT_TRUE(states[0].report->written) << states[0].report->error.toStdString();
    EXPECT_EQ(states[0].report->path.filename(), "24107.xls");

    const zeb::test::Cells cells = zeb::test::ReadXls(states[0].report->path);
    // A missing cell reads as an empty string, so it fails its comparison. Found values carry
    // their type first, "text" or "number".
    auto at = [&](int row, int column) {
        const auto it = cells.find({row, column});
        return it == cells.end() ? std::string() : it->second;
    };
    EXPECT_EQ(at(2, 2), "text Стенд 3");
    EXPECT_EQ(at(3, 2), "text 24107");
    // Rows 10-18: channels and inputs 1-9; pulses, frequency, three resistance points, six
    // current points.
    for (int input = 1; input <= 9; ++input) {
        SCOPED_TRACE(input);
        EXPECT_EQ(at(9 + input, 2), "text годен");
        EXPECT_EQ(at(9 + input, 3), "text годен");
    }
    // Channel 3 is row 9 + 3 = 12, its resistance points columns 4 to 6. Row 11, channel 2, shows
    // that the offset stays on its own channel.
    for (int point = 1; point <= 3; ++point) {
        EXPECT_EQ(at(12, 3 + point), "text не годен") << "channel 3 at point " << point;
        EXPECT_EQ(at(11, 3 + point), "text годен");
    }
    for (int point = 1; point <= 6; ++point)
        EXPECT_EQ(at(15, 6 + point), "text годен");
    EXPECT_EQ(at(21, 2), "text 500");
    EXPECT_EQ(at(22, 5), "text годен");
    EXPECT_EQ(at(24, 2), "text годен");
    EXPECT_EQ(at(25, 2), "text годен");
    // Each failed point counts separately: one channel at three points gives 3.
    EXPECT_EQ(at(7, 2), "number 3") << "three failed items";
}

} // namespace
