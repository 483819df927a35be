// The firmware programmer's outcome reaches the wizard whose flash it is, with the fake
// programmer behind the real hand-off, while another goal's wizard lives beside it.

#include "bench/core/last_err.h"
#include "bench/frames/wizard/nor22_primary_prov_table.h"
#include "bench/frames/wizard/nor22_prov_table.h"
#include "bench/frames/wizard/verification_wizard.h"
#include "bench/procedures/firmware_programmer.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/test_app.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace brenmo::zeb;

namespace {

using Messages = std::vector<std::pair<int, int>>;

// A wizard whose procedure's programmer takes the outcome events, as the real wizards' do.
class FlashingWizard : public TVerificationWizard {
public:
    // The base class is built before the members, so the pointer to this that the programmer
    // receives already refers to a constructed TVerificationWizard.
    FlashingWizard(TWizardSpec spec, const fs::path& benchIni, const fs::path& programDir)
        : TVerificationWizard(std::move(spec)),
          programmer(kFirmwareShortForm, {}, this, benchIni, programDir)
    {
    }

    TFirmwareProgrammer programmer;
    Messages messages;

protected:
    TFlashOutcome TakeProgrammerOutcome(QEvent* e, QString* endedText) override
    {
        // Asks this wizard's own programmer whether the event is its outcome; with two wizards
        // alive, the answer depends on which programmer started the flash.
        return programmer.TakeOutcome(e, endedText);
    }
    const TFirmwareProgrammer* FirmwareProgrammer() const override { return &programmer; }
    void WMProgram(int lParam) override { messages.emplace_back(WM_PROGRAM, lParam); }
    void WMProgram2(int lParam) override { messages.emplace_back(WM_PROGRAM2, lParam); }
};

// Returns the condition itself, asked once more after the loop, so a condition that comes true
// just as the deadline passes still counts as met.
bool pumpUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(brenmo::testing::kEventWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Delivers what the last pass posted, so the final look at the condition and the caller's
    // checks see its effects.
    QCoreApplication::sendPostedEvents();
    return done();
}

struct FlashCase {
    const char* behaviour;
    const char* tab;
    // Message and lParam pairs expected at the handlers, in order. They stay empty on tsNOR, where
    // a failure sets the programmer's flag but starts no further step.
    Messages posted;
    bool failed;
    bool logged; // the programmer ended without answer: its reason in the tab's memo
};

TEST(WizardProgrammer, TheOutcomeGoesOnlyToTheWizardWhoseFlashItIsOnItsFlashingTab)
{
    const FlashCase cases[] = {
        {"success", "tsBL", Messages{{WM_PROGRAM, 2}}, false, false},
        {"failure", "tsBL", Messages{{WM_PROGRAM, 2}}, true, false},
        {"exit", "tsBL", Messages{{WM_PROGRAM, 2}}, true, true},
        {"success", "tsBL2", Messages{{WM_PROGRAM2, 2}}, false, false},
        {"failure", "tsNOR", Messages{}, true, false}, // only the flag is kept
    };
    testing_support::ensureApp();
    for (const auto& c : cases) {
        // The settings and both folders are made anew for each case, since create_symlink throws
        // when the link is already there.
        SCOPED_TRACE(std::string(c.behaviour) + " on " + c.tab);
        testing_support::IniSandbox ini;
        brenmo::test::TempDir runtime;
        brenmo::test::TempDir files;
        // The XDG standard wants the runtime directory accessible to its owner alone; replace
        // drops whatever other permission bits the folder had.
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("BRENMO_BOOTLOAD_DIR", files.path().c_str(), 1);
        const fs::path program = files.path() / "fake-programmer";
        fs::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program);
        std::ofstream(files.path() / "bootload.ini") << "[Bootload]\nFullExeName=" << program.string()
                                                     << "\nVersion=4.0\n";
        const fs::path programDir = files.path() / "program";
        fs::create_directories(programDir);
        std::ofstream(programDir / "device.prj") << "behaviour=" << c.behaviour << "\n";
        const fs::path benchIni = files.path() / "Zeb417.ini";
        // ProgramFirmware gets the key "project", which leads through this ini file to device.prj
        // and so to the behaviour line the fake programmer obeys.
        std::ofstream(benchIni) << "[Proverka]\nproject=device.prj\n";

        // The 022 device's wizard flashes; the 022 board's, which would take an answer on any
        // tab, lives beside it as the data module keeps every goal's wizard.
        FlashingWizard flashing(NOR22ProvSpec(), benchIni, programDir);
        // Put on tsBL as well, so a misdirected outcome would show up in its messages instead of
        // passing unnoticed.
        FlashingWizard other(NOR22PrimaryProvSpec(), benchIni, programDir);
        flashing.MoveToTab(QString::fromLatin1(c.tab));
        other.MoveToTab("tsBL");
        LastErr.Clear();
        flashing.programmer.ProgramFirmware("project", "Программирование модуля ВП");
        // Asked before any event is pumped, so the outcome cannot have been taken yet.
        EXPECT_TRUE(flashing.CheckRunning()) << "a flash not yet answered keeps the check under way";
        EXPECT_FALSE(other.CheckRunning());

        ASSERT_TRUE(pumpUntil([&] { return !flashing.programmer.Pending(); }));
        // Lets messages posted while the outcome was being taken reach their handlers before the
        // record is compared.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(flashing.CheckRunning());
        EXPECT_EQ(flashing.messages, c.posted);
        EXPECT_EQ(flashing.programmer.ProgrammingFailed(), c.failed);
        // Of these endings only "exit" leaves text in the memo; a reported "failure" sets the
        // failed flag and leaves the memo empty.
        EXPECT_EQ(!flashing.CurrentMemo()->toPlainText().isEmpty(), c.logged);
        EXPECT_TRUE(other.messages.empty());
        ::unsetenv("BRENMO_BOOTLOAD_DIR");
    }
}

} // namespace
