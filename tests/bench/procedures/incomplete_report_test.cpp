// The reports of the measuring boards and the PX2 device when a template macro fails part way:
// what was filled is kept under the name the report would have had with "_incomplete", an
// earlier complete report of the same board is never replaced by it, and the error the
// operator is shown names the kept file.

#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/procedures/proverka22_primary.h"
#include "bench/procedures/proverka24_primary.h"
#include "bench/procedures/proverka30.h"
#include "bench/procedures/proverka_px2.h"
#include "bench/procedures/proverka_px2_primary.h"
#include "platform/spreadsheet/recording_spreadsheet.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace brenmo::zeb;
using namespace testing_support;
namespace sheet = brenmo::sheet;
namespace fs = std::filesystem;

template <class Procedure>
std::unique_ptr<TBaseWork> Make(TBaseWork::SpreadsheetFactory factory)
{
    return std::make_unique<Procedure>(std::move(factory));
}

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> FileNames(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class IncompleteReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ::setenv("BRENMO_PROGRAM_DIR", programDir.path().toLocal8Bit().constData(), 1);
        SetProcedureTimeScale(1000);
    }

    void TearDown() override
    {
        SetProcedureTimeScale(1);
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }

    QTemporaryDir programDir;
    IniSandbox ini;
    WaitGuard guard;
    std::shared_ptr<sheet::SpreadsheetRecording> recording = sheet::SpreadsheetRecording::create();
};

TEST_F(IncompleteReportTest, AReportThatFailsPartWayIsKeptUnderItsIncompleteNameBesideTheCompleteOne)
{
    struct Case {
        const char* name;
        std::unique_ptr<TBaseWork> (*make)(TBaseWork::SpreadsheetFactory);
        const char* filled;     // a macro of the procedure's own that ran before the failing one (a
                                // board never measured gets no results written)
        const char* incomplete; // the name of the kept file
    };
    // A board's results start unfit: the 022 board's report then has the name of an unfit board.
    const std::vector<Case> cases{
        {"022 board, unfit", &Make<TProverka22Primary>, "Run EName(", "err_77_0_incomplete.xls"},
        {"03x board", &Make<TProverka30>, "Run EIsReady(", "77_incomplete.xls"},
        {"024 board", &Make<TProverka24Primary>, "Run EName(", "77_incomplete.xls"},
        {"PX2 board", &Make<TProverkaPX2Primary>, "Run EName(", "77_incomplete.xls"},
        {"PX2 device", &Make<TProverkaPX2>, "Run EWorkPlace(", "77_incomplete.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording->clear();
        recording->clearFailures();
        recording->failOn(sheet::SpreadsheetCall::Op::Run, "EDate");
        std::vector<TProcedureState> states;
        std::unique_ptr<TBaseWork> work = c.make([rec = recording] { return rec->open(); });
        work->FOnState = [&](const TProcedureState& s) { states.push_back(s); };
        const fs::path dir = work->ReportDir();
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        // The board's earlier complete report.
        std::ofstream(dir / "77.xls") << "complete report of 77";
        work->SetZavodNumber("77");

        work->StartReport();
        WaitUntil([&] { return !states.empty(); });
        ASSERT_FALSE(guard.fired());
        ASSERT_TRUE(states.back().report);
        const TReportOutcome& outcome = *states.back().report;
        EXPECT_FALSE(outcome.written);
        const std::string error = outcome.error.toStdString();
        EXPECT_NE(error.find("EDate"), std::string::npos) << error;
        EXPECT_NE(error.find((dir / c.incomplete).string()), std::string::npos) << error;

        EXPECT_EQ(FileText(dir / "77.xls"), "complete report of 77");
        EXPECT_EQ(FileNames(dir), (std::set<std::string>{"77.xls", c.incomplete}));
        const std::string kept = FileText(dir / c.incomplete);
        EXPECT_NE(kept.find("Run EZavodNumber(text \"77\")"), std::string::npos) << kept;
        EXPECT_NE(kept.find(c.filled), std::string::npos) << kept;
        work.reset();
    }
}

} // namespace
