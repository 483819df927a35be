// ProgramFirmware in its two forms with the fake programmer: the installed programmer and its
// version, the project key, the start failure, the outcomes and the full form's bench steps.

#include "bench/core/last_err.h"
#include "bench/procedures/firmware_programmer.h"
#include "platform/programmer/programmer_events.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brenmo::zeb;

namespace {

// Creates the QCoreApplication once per process, on first use, and leaves a present one alone. Qt
// keeps references to argc and argv for the life of the application, so they are static rather
// than locals of this call.
void ensureApp()
{
    static int argc = 1;
    static char name[] = "firmware_programmer_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Runs the event loop until the condition holds or kEventWaitMs runs out. The result is the
// condition itself, asked again after a last delivery of posted events, so something that came
// true in the final pass still counts as success and a timeout shows as false.
bool pumpUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(brenmo::testing::kEventWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents();
    return done();
}

// A file that does not exist gives an empty list rather than an error, so a test can poll the
// record while the fake programmer is still starting.
std::vector<std::string> readLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The wizard's part: hands every event to the programmer and keeps what it made of them.
class Wizard : public QObject {
public:
    // Not owned. makeProgrammer points it at the newest programmer, and events must not be pumped
    // between the end of one programmer and the making of the next.
    TFirmwareProgrammer* programmer = nullptr;
    std::vector<TFlashOutcome> outcomes;
    QString endedText;
    bool event(QEvent* e) override
    {
        if (programmer) {
            const TFlashOutcome outcome = programmer->TakeOutcome(e, &endedText);
            // None means the event was not an outcome of the current flash, and it then goes on to
            // QObject as usual. Anything else is stored and consumed here.
            if (outcome != TFlashOutcome::None) {
                outcomes.push_back(outcome);
                return true;
            }
        }
        return QObject::event(e);
    }
};

class FirmwareProgrammerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        // The XDG specification requires the runtime directory to be accessible to its owner alone
        // (mode 0700), so the permissions are replaced before the variable points there.
        fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::setenv("BRENMO_BOOTLOAD_DIR", files_.path().c_str(), 1);
        // The program, project and settings paths contain spaces, and two folders have Cyrillic
        // names. A path split at a space or recoded on its way to the programmer would therefore
        // fail the comparison of the recorded arguments.
        programDir_ = files_.path() / "Папка программы";
        fs::create_directories(programDir_ / "Projects");
        const fs::path folder = files_.path() / "Бренмо Прог";
        fs::create_directories(folder);
        program_ = folder / "prog ram";
        fs::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program_);
        record_ = files_.path() / "seen.txt";
        benchIni_ = files_.path() / "Zeb417.ini";
        // The three states a project key can have: "project" names a file with a Windows
        // separator, "project2" is present but empty, and "project3" is absent.
        std::ofstream(benchIni_) << "[Proverka]\nproject=Projects\\board a.prj\nproject2=\n";
        projectFile_ = programDir_ / "Projects" / "board a.prj";
        // Comes last because it writes to projectFile_ and puts record_ into the text, so both
        // paths and the Projects folder must exist by now.
        setBehaviour("success");
    }

    void TearDown() override { ::unsetenv("BRENMO_BOOTLOAD_DIR"); }

    // Rewrites bootload.ini whole, so a later call replaces the earlier version. An empty exe
    // means the fake programmer; a test that needs an empty FullExeName has to write the file
    // itself.
    void installProgrammer(const std::string& version, const std::string& exe = {})
    {
        std::ofstream(files_.path() / "bootload.ini")
            << "[Bootload]\nFullExeName=" << (exe.empty() ? program_.string() : exe) << "\nVersion=" << version << "\n";
    }
    // The project file doubles as the script of the fake programmer: it names the behaviour to act
    // out and the file in which to record the arguments it was given.
    void setBehaviour(const std::string& behaviour)
    {
        std::ofstream(projectFile_) << "behaviour=" << behaviour << "\nrecord=" << record_.string() << "\n";
    }

    // Hooks left out stay empty functions. The programmer reports to wizard_, which is pointed at
    // it before the caller can start a flash.
    std::unique_ptr<TFirmwareProgrammer> makeProgrammer(TFirmwareForm form, TFirmwareHooks hooks = {})
    {
        auto programmer = std::make_unique<TFirmwareProgrammer>(form, std::move(hooks), &wizard_, benchIni_, programDir_);
        wizard_.programmer = programmer.get();
        return programmer;
    }

    // The error text ProgramFirmware raised, or "" when it started the programmer.
    static std::string startOutcome(TFirmwareProgrammer& programmer, const char* key = kProjectKey)
    {
        // Just EZebError is turned into text; another exception type passes through and fails the
        // test.
        try {
            programmer.ProgramFirmware(QString::fromUtf8(key), QString::fromUtf8(kPrimaryBoardStepTitle));
        } catch (const EZebError& e) {
            return e.what();
        }
        return {};
    }

    // Serves as XDG_RUNTIME_DIR. Tests expect it empty after a failed start and after StopWaiting,
    // so files left over from the hand-off show up here.
    brenmo::test::TempDir runtime_;
    brenmo::test::TempDir files_;
    fs::path programDir_;
    fs::path program_;
    // Holds the arguments of the fake programmer, one per line. If it does not exist, the
    // programmer was never run.
    fs::path record_;
    fs::path benchIni_;
    fs::path projectFile_;
    Wizard wizard_;
};

TEST_F(FirmwareProgrammerTest, FullFormWantsVersionFourOrAbove)
{
    struct Case {
        const char* version;
        bool accepted;
    };
    // "10.0" shows that versions compare as numbers: as text it would sort before "4.0" and be
    // refused. An empty version counts as too old.
    const Case cases[] = {{"4.0", true}, {"4.5", true}, {"10.0", true}, {"3.9", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        installProgrammer(c.version);
        wizard_.outcomes.clear();
        auto programmer = makeProgrammer(kFirmwareFullForm);
        const std::string error = startOutcome(*programmer);
        if (c.accepted) {
            EXPECT_EQ(error, "");
            // Waits for the outcome and also for process id 0, since the answer can arrive while
            // the programmer is still running. The next round then starts with no process left
            // from this one.
            ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
            EXPECT_EQ(wizard_.outcomes.front(), TFlashOutcome::Answered);
        } else {
            EXPECT_EQ(error, "Прошивка не возможна.\rУстановите БренмоПрог версии 4.0 или выше.");
            EXPECT_FALSE(programmer->Pending());
        }
        // The flag stays set after a refusal and is cleared by the success answer, which is the
        // behaviour SetUp scripted.
        EXPECT_EQ(programmer->ProgrammingFailed(), !c.accepted);
    }
}

TEST_F(FirmwareProgrammerTest, MissingProgrammerTextsOfBothForms)
{
    struct Case {
        const char* what;
        bool writeFile;
        const char* exe; // written as FullExeName when the file is written
        TFirmwareForm form;
        const char* text;
    };
    const char* fullText = "Прошивка не возможна.\rУстановите БренмоПрог версии 4.0 или выше.";
    const char* shortText = "Прошивка не возможна.\rУстановите БренмоПрог версии 1.1 или выше.";
    const Case cases[] = {
        {"no settings file, full form", false, "", kFirmwareFullForm, fullText},
        {"no settings file, short form", false, "", kFirmwareShortForm, shortText},
        {"empty FullExeName, short form", true, "", kFirmwareShortForm, shortText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing a missing file is not an error, so the first round may run this too. The third
        // case writes version 4.5, so its refusal comes from the empty FullExeName alone.
        fs::remove(files_.path() / "bootload.ini");
        if (c.writeFile)
            std::ofstream(files_.path() / "bootload.ini") << "[Bootload]\nFullExeName=" << c.exe << "\nVersion=4.5\n";
        auto programmer = makeProgrammer(c.form);
        EXPECT_EQ(startOutcome(*programmer), c.text);
        EXPECT_TRUE(programmer->ProgrammingFailed());
    }
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(FirmwareProgrammerTest, ShortFormIgnoresTheVersion)
{
    // An empty version is what the full form refuses in the test above; here the same settings
    // must start and succeed.
    installProgrammer("");
    auto programmer = makeProgrammer(kFirmwareShortForm);
    EXPECT_EQ(startOutcome(*programmer), "");
    ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
    EXPECT_FALSE(programmer->ProgrammingFailed());
}

TEST_F(FirmwareProgrammerTest, ProgrammerGetsTheProjectBesideTheProgramFolder)
{
    installProgrammer("4.0");
    auto programmer = makeProgrammer(kFirmwareShortForm);
    ASSERT_EQ(startOutcome(*programmer), "");
    ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
    // The setting Projects\board a.prj must arrive as a path under programDir_, with the backslash
    // turned into a folder separator and the space kept inside one argument. The master id is the
    // one the hand-off issued for this start.
    const std::vector<std::string> expected = {
        "/p", "/MasterID:" + std::to_string(programmer->HandOff().masterId()), projectFile_.string()};
    EXPECT_EQ(readLines(record_), expected);
}

TEST_F(FirmwareProgrammerTest, StepWithoutProjectIsRefusedNamingTheKey)
{
    installProgrammer("4.0");
    for (const char* key : {"project2", "project3"}) { // empty, missing
        SCOPED_TRACE(key);
        auto programmer = makeProgrammer(kFirmwareShortForm);
        // An empty key and a missing one give the same refusal, which names the key so the
        // operator knows what to fill in.
        EXPECT_EQ(startOutcome(*programmer, key),
                  std::string("Прошивка не возможна.\rНе задан проект прошивки: ключ ") + key + " раздела [Proverka].");
        EXPECT_FALSE(programmer->Pending());
    }
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(FirmwareProgrammerTest, StartFailureGivesTheSystemReason)
{
    // The settings are complete but the named executable does not exist, so the error comes from
    // the start itself and not from the check of the settings.
    installProgrammer("4.0", (files_.path() / "Бренмо Прог" / "missing").string());
    auto programmer = makeProgrammer(kFirmwareShortForm);
    const std::string error = startOutcome(*programmer);
    const std::string prefix = "Не удалось запустить БренмоПрог.\r";
    // rfind with position 0 matches at the very start of the text or not at all. The size check
    // below then proves that a reason follows the prefix.
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), prefix.size());
    EXPECT_TRUE(fs::is_empty(runtime_.path()));
}

TEST_F(FirmwareProgrammerTest, OutcomesSetTheFailedFlag)
{
    struct Case {
        const char* behaviour;
        TFlashOutcome outcome;
        bool failed;
    };
    // Answered means the programmer reported a result, good or bad, so "failure" is Answered with
    // the flag set. Ended means the process finished without an answer, by a normal exit or a
    // crash.
    const Case cases[] = {
        {"success", TFlashOutcome::Answered, false},
        {"failure", TFlashOutcome::Answered, true},
        {"exit", TFlashOutcome::Ended, true},
        {"crash", TFlashOutcome::Ended, true},
    };
    installProgrammer("4.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        setBehaviour(c.behaviour);
        wizard_.outcomes.clear();
        wizard_.endedText.clear();
        auto programmer = makeProgrammer(kFirmwareShortForm);
        // A flag left clear by an earlier flash does not survive a new start.
        programmer->SetProgrammingFailed(false);
        ASSERT_EQ(startOutcome(*programmer), "");
        // Starting sets the flag before a result is known, so a flash counts as failed until a
        // success answer clears it.
        EXPECT_TRUE(programmer->ProgrammingFailed());
        ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
        EXPECT_EQ(wizard_.outcomes.front(), c.outcome);
        EXPECT_EQ(programmer->ProgrammingFailed(), c.failed);
        // An explanation is filled in for Ended and stays empty for Answered.
        EXPECT_EQ(wizard_.endedText.isEmpty(), c.outcome != TFlashOutcome::Ended);
    }
}

TEST_F(FirmwareProgrammerTest, SilentProgrammerWaitsUntilTheOperatorStops)
{
    installProgrammer("4.0");
    setBehaviour("silent");
    auto programmer = makeProgrammer(kFirmwareShortForm);
    ASSERT_EQ(startOutcome(*programmer), "");
    // Three recorded lines are the full argument list, so the fake is known to be running and past
    // its start before the wait is abandoned.
    ASSERT_TRUE(pumpUntil([&] { return readLines(record_).size() == 3; }));
    const qint64 pid = programmer->HandOff().processId();
    EXPECT_TRUE(programmer->Pending());
    EXPECT_TRUE(wizard_.outcomes.empty());

    // Gives up the wait and clears the runtime directory but leaves the process running: the
    // SIGTERM below still finds it.
    programmer->StopWaiting();
    EXPECT_FALSE(programmer->Pending());
    EXPECT_TRUE(fs::is_empty(runtime_.path()));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    // Signal 0 delivers nothing and merely tests whether the process exists; ESRCH means it is
    // gone. A process that has ended but is not yet reaped still counts as existing. Pumping
    // meanwhile gives a late outcome the chance to arrive, and the next check expects none.
    ASSERT_TRUE(pumpUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }));
    EXPECT_TRUE(wizard_.outcomes.empty());
    EXPECT_TRUE(programmer->ProgrammingFailed());
}

TEST_F(FirmwareProgrammerTest, OutcomeOfAnEarlierFlashIsNotTaken)
{
    installProgrammer("4.0");
    setBehaviour("success");
    auto programmer = makeProgrammer(kFirmwareShortForm);
    ASSERT_EQ(startOutcome(*programmer), "");
    const quint32 first = programmer->HandOff().masterId();
    // The event carries a master id one above the current one, so it belongs to a different flash.
    // It must neither be taken nor clear the flag.
    brenmo::ProgrammerAnswerEvent stale(first + 1, 0, 1);
    EXPECT_EQ(programmer->TakeOutcome(&stale), TFlashOutcome::None);
    EXPECT_TRUE(programmer->ProgrammingFailed());
    // The real answer still gets through afterwards, so the foreign event did not end the wait.
    ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
}

TEST_F(FirmwareProgrammerTest, FullFormPreparesTheBenchFirst)
{
    installProgrammer("4.5");
    struct Case {
        const char* what;
        bool closesAtOnce; // the link is closed when RequestClosePort returns
    };
    for (const Case c : {Case{"closed at once", true}, Case{"closed later", false}}) {
        SCOPED_TRACE(c.what);
        // The hooks capture these locals by reference. They are declared before the programmer and
        // so outlive it.
        std::vector<QString> steps;
        bool linkOpen = true;
        TFirmwareHooks hooks;
        hooks.DoLog = [&](const QString& text) { steps.push_back("log " + text); };
        hooks.DoMessage = [&](const QString& text) { steps.push_back("message " + text); };
        hooks.EnterTransitMode = [&] { steps.push_back("transit"); };
        // In the second case the link closes from a zero timer, which fires only when events are
        // processed. ProgramFirmware must therefore keep the event loop running until LinkOpen
        // turns false.
        hooks.RequestClosePort = [&] {
            steps.push_back("close port");
            if (c.closesAtOnce)
                linkOpen = false;
            else
                QTimer::singleShot(0, [&] { linkOpen = false; });
        };
        hooks.LinkOpen = [&] { return linkOpen; };
        wizard_.outcomes.clear();
        auto programmer = makeProgrammer(kFirmwareFullForm, hooks);
        ASSERT_EQ(startOutcome(*programmer), "");
        const std::vector<QString> expected = {"log Программирование модуля ПП", "transit",
                                               "message закрываем порт", "close port",
                                               "message запускаем BootLoader"};
        EXPECT_EQ(steps, expected);
        // Checked before the test pumps events itself, so the link was already closed when
        // ProgramFirmware returned.
        EXPECT_FALSE(linkOpen);
        ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
    }
}

TEST_F(FirmwareProgrammerTest, ShortFormLeavesTheBenchAlone)
{
    installProgrammer("");
    std::vector<QString> steps;
    TFirmwareHooks hooks;
    hooks.DoLog = [&](const QString& text) { steps.push_back("log " + text); };
    hooks.DoMessage = [&](const QString& text) { steps.push_back("message " + text); };
    hooks.EnterTransitMode = [&] { steps.push_back("transit"); };
    hooks.RequestClosePort = [&] { steps.push_back("close port"); };
    // The link reports open for the whole test, so a short form that waited for it to close would
    // never get to the start.
    hooks.LinkOpen = [] { return true; };
    auto programmer = makeProgrammer(kFirmwareShortForm, hooks);
    try {
        programmer->ProgramFirmware("project", "Программирование модуля ВП");
    } catch (const EZebError& e) {
        FAIL() << e.what();
    }
    // Of the bench steps just the log title and the launch message remain: no transit mode and no
    // closing of the port.
    const std::vector<QString> expected = {"log Программирование модуля ВП", "message запускаем BootLoader"};
    EXPECT_EQ(steps, expected);
    ASSERT_TRUE(pumpUntil([&] { return !wizard_.outcomes.empty() && programmer->HandOff().processId() == 0; }));
}

} // namespace
