// The firmware programmer's hand-off with the fake programmer: its exact command line, the
// answers and the ends without answer, the socket's life and who may answer on it.

#include "platform/programmer/bootload_settings.h"
#include "platform/programmer/intercom_address.h"
#include "platform/programmer/programmer_events.h"
#include "platform/programmer/programmer_hand_off.h"
#include "platform/programmer/programmer_intercom.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using brenmo::ProgrammerAnswerEvent;
using brenmo::ProgrammerEndedEvent;
using brenmo::ProgrammerHandOff;
using brenmo::ProgrammerIntercom;

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "programmer_hand_off_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Pumps events until DONE holds or the generous bound runs out; returns DONE's last value.
bool pumpUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(brenmo::testing::kEventWaitMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::sendPostedEvents();
    return done();
}

struct Outcome {
    bool answered = false;
    bool ended = false;
    quint32 masterId = 0;
    qint64 lParam = 0;
    bool succeeded = false;
    QString text;
};

class Receiver : public QObject {
public:
    std::vector<Outcome> outcomes;
    bool event(QEvent* e) override
    {
        if (e->type() == ProgrammerAnswerEvent::eventType()) {
            auto* answer = static_cast<ProgrammerAnswerEvent*>(e);
            outcomes.push_back({true, false, answer->masterId(), answer->lParam(), answer->flashSucceeded(), {}});
            return true;
        }
        if (e->type() == ProgrammerEndedEvent::eventType()) {
            auto* ended = static_cast<ProgrammerEndedEvent*>(e);
            outcomes.push_back({false, true, ended->masterId(), 0, false, ended->text()});
            return true;
        }
        return QObject::event(e);
    }
};

// Tests wait for the programmer's own end after its answer, so that none is killed on its way
// out when the test ends.

// Sends LINE on the socket at PATH as another program of this user would; false when nobody
// listens there.
bool sendLine(const QString& path, const QByteArray& line)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(brenmo::testing::kEventWaitMs))
        return false;
    socket.write(line);
    socket.waitForBytesWritten(brenmo::testing::kEventWaitMs);
    socket.disconnectFromServer();
    return true;
}

std::vector<std::string> readLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool processGone(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

class ProgrammerHandOffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // The programmer lies in a folder with blanks, under a name with blanks.
        const fs::path folder = files_.path() / "Бренмо Прог";
        fs::create_directories(folder);
        program_ = folder / "prog ram";
        fs::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program_);
        project_ = files_.path() / "проект a.prj";
        record_ = files_.path() / "seen.txt";
    }

    void writeProject(const std::string& behaviour)
    {
        std::ofstream(project_) << "behaviour=" << behaviour << "\nrecord=" << record_.string() << "\n";
    }

    QString program() const { return QString::fromStdString(program_.string()); }
    QString project() const { return QString::fromStdString(project_.string()); }

    bool runtimeFolderEmpty() const { return fs::is_empty(runtime_.path()); }

    brenmo::test::TempDir runtime_;
    brenmo::test::TempDir files_;
    fs::path program_;
    fs::path project_;
    fs::path record_;
    Receiver receiver_;
};

TEST_F(ProgrammerHandOffTest, ProgrammerGetsTheExactArgumentList)
{
    writeProject("success");
    ProgrammerHandOff handOff(&receiver_);
    handOff.start(program(), project());
    ASSERT_TRUE(pumpUntil([&] { return !receiver_.outcomes.empty() && handOff.processId() == 0; }));

    const std::vector<std::string> expected = {"/p", "/MasterID:" + std::to_string(handOff.masterId()),
                                               project_.string()};
    EXPECT_EQ(readLines(record_), expected);
    EXPECT_GT(handOff.masterId(), 0u);
}

TEST_F(ProgrammerHandOffTest, EachStartHasAFreshMasterId)
{
    writeProject("failure");
    ProgrammerHandOff handOff(&receiver_);
    handOff.start(program(), project());
    ASSERT_TRUE(pumpUntil([&] { return receiver_.outcomes.size() == 1 && handOff.processId() == 0; }));
    const quint32 first = handOff.masterId();
    handOff.start(program(), project());
    ASSERT_TRUE(pumpUntil([&] { return receiver_.outcomes.size() == 2 && handOff.processId() == 0; }));

    EXPECT_NE(handOff.masterId(), first);
    EXPECT_EQ(receiver_.outcomes[0].masterId, first);
    EXPECT_EQ(receiver_.outcomes[1].masterId, handOff.masterId());
}

struct OutcomeCase {
    const char* behaviour;
    bool answered;
    bool succeeded;
    const char* textPart; // in the text of an end without answer
};

TEST_F(ProgrammerHandOffTest, EachBehaviourGivesOneOutcomeAndTheSocketGoes)
{
    const OutcomeCase cases[] = {
        {"success", true, true, ""},
        {"failure", true, false, ""},
        {"exit", false, false, "завершился (код 3), не сообщив результат прошивки"},
        {"crash", false, false, "аварийно завершился, не сообщив результат прошивки"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        receiver_.outcomes.clear();
        writeProject(c.behaviour);
        ProgrammerHandOff handOff(&receiver_);
        handOff.start(program(), project());
        EXPECT_TRUE(handOff.pending());
        ASSERT_TRUE(pumpUntil([&] { return !receiver_.outcomes.empty(); }));

        const Outcome& outcome = receiver_.outcomes.front();
        EXPECT_EQ(outcome.answered, c.answered);
        EXPECT_EQ(outcome.ended, !c.answered);
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        EXPECT_TRUE(outcome.text.contains(QString::fromUtf8(c.textPart))) << outcome.text.toStdString();
        EXPECT_EQ(outcome.masterId, handOff.masterId());
        EXPECT_FALSE(handOff.pending());
        EXPECT_TRUE(runtimeFolderEmpty());
        // The programmer's exit after its answer adds nothing.
        ASSERT_TRUE(pumpUntil([&] { return handOff.processId() == 0; }));
        EXPECT_EQ(receiver_.outcomes.size(), 1u);
    }
}

TEST_F(ProgrammerHandOffTest, SilentProgrammerKeepsTheFlashPendingUntilCancelled)
{
    writeProject("silent");
    ProgrammerHandOff handOff(&receiver_);
    handOff.start(program(), project());
    // Once it has recorded its arguments it is past the point where it would answer.
    ASSERT_TRUE(pumpUntil([&] { return readLines(record_).size() == 3; }));
    const qint64 pid = handOff.processId();
    ASSERT_GT(pid, 0);
    const QString socket = handOff.socketPath();

    struct stat info {};
    ASSERT_EQ(::stat(socket.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(handOff.pending());
    EXPECT_TRUE(receiver_.outcomes.empty());

    handOff.cancel();
    EXPECT_FALSE(handOff.pending());
    EXPECT_TRUE(runtimeFolderEmpty());
    EXPECT_FALSE(sendLine(socket, "0 1\n"));

    // The programmer is left running by the cancel; the test stops it, and its end is no outcome.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_TRUE(pumpUntil([&] { return processGone(pid); }));
    EXPECT_TRUE(receiver_.outcomes.empty());
}

TEST_F(ProgrammerHandOffTest, StrayAndMalformedAnswersAreIgnored)
{
    writeProject("silent");
    ProgrammerHandOff handOff(&receiver_);
    // Nothing pending: nobody listens for any MasterID.
    EXPECT_TRUE(runtimeFolderEmpty());
    handOff.start(program(), project());
    const qint64 pid = handOff.processId();
    const QString socket = handOff.socketPath();

    // Another MasterID's socket does not exist.
    const auto other = brenmo::intercomSocketPath(handOff.masterId() + 1);
    EXPECT_FALSE(sendLine(QString::fromStdString(*other), "0 1\n"));
    // Lines that are no answer are dropped and the flash stays pending.
    for (const char* line : {"", "1\n", "0 1 2\n", "a b\n", "0 x1\n"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(sendLine(socket, line));
    }
    ASSERT_TRUE(sendLine(socket, QByteArray(200, '7')));
    // A valid line after them is the answer: the earlier ones have been read by then.
    ASSERT_TRUE(sendLine(socket, "7 5"));
    ASSERT_TRUE(pumpUntil([&] { return !receiver_.outcomes.empty(); }));
    ASSERT_EQ(receiver_.outcomes.size(), 1u);
    EXPECT_TRUE(receiver_.outcomes[0].answered);
    EXPECT_EQ(receiver_.outcomes[0].lParam, 5);
    EXPECT_FALSE(receiver_.outcomes[0].succeeded);

    // A second answer finds nobody.
    EXPECT_FALSE(sendLine(socket, "0 1\n"));
    EXPECT_TRUE(runtimeFolderEmpty());

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    ASSERT_TRUE(pumpUntil([&] { return processGone(pid); }));
    EXPECT_EQ(receiver_.outcomes.size(), 1u);
}

TEST_F(ProgrammerHandOffTest, StartFailureLeavesNothingListening)
{
    ProgrammerHandOff handOff(&receiver_);
    try {
        handOff.start(QString::fromStdString((files_.path() / "no such programmer").string()), project());
        FAIL() << "started a missing program";
    } catch (const brenmo::ProgrammerStartError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(handOff.pending());
    EXPECT_TRUE(runtimeFolderEmpty());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(receiver_.outcomes.empty());
}

TEST_F(ProgrammerHandOffTest, StartWithoutRuntimeFolderFails)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    writeProject("success");
    ProgrammerHandOff handOff(&receiver_);
    EXPECT_THROW(handOff.start(program(), project()), brenmo::ProgrammerStartError);
    EXPECT_FALSE(handOff.pending());
    EXPECT_FALSE(fs::exists(record_)); // the programmer was not started
}

TEST_F(ProgrammerHandOffTest, IntercomHearsOnlyItsUser)
{
    int answers = 0;
    ProgrammerIntercom foreign(::geteuid() + 1, nullptr);
    QObject::connect(&foreign, &ProgrammerIntercom::answered, [&] { ++answers; });
    foreign.listen(4242);
    ASSERT_TRUE(sendLine(foreign.socketPath(), "0 1\n"));
    foreign.drain();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(foreign.isListening());

    ProgrammerIntercom own(nullptr);
    QObject::connect(&own, &ProgrammerIntercom::answered, [&] { ++answers; });
    own.listen(4343);
    ASSERT_TRUE(sendLine(own.socketPath(), "0 1\n"));
    ASSERT_TRUE(pumpUntil([&] { return answers == 1; }));
    EXPECT_FALSE(own.isListening());
}

class BootloadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("BRENMO_BOOTLOAD_DIR", folder_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("BRENMO_BOOTLOAD_DIR"); }
    brenmo::test::TempDir folder_;
};

TEST_F(BootloadSettingsTest, ReadsTheInstalledProgrammer)
{
    EXPECT_EQ(brenmo::bootloadIniPath(), folder_.path() / "bootload.ini");
    folder_.write("bootload.ini", "[Bootload]\nFullExeName=/opt/Бренмо Прог/prog\nVersion=4.5\n");
    const auto settings = brenmo::readBootloadSettings();
    EXPECT_EQ(settings.fullExeName, "/opt/Бренмо Прог/prog");
    EXPECT_EQ(settings.version, "4.5");
}

TEST_F(BootloadSettingsTest, MissingFileReadsAsMissingKeysAndIsNotCreated)
{
    const auto settings = brenmo::readBootloadSettings();
    EXPECT_TRUE(settings.fullExeName.empty());
    EXPECT_TRUE(settings.version.empty());
    EXPECT_FALSE(fs::exists(folder_.path() / "bootload.ini"));
}

TEST(BootloadSettingsDefault, LiesInTheSystemSettings)
{
    ::unsetenv("BRENMO_BOOTLOAD_DIR");
    EXPECT_EQ(brenmo::bootloadIniPath(), fs::path("/etc/brenmo/bootload.ini"));
}

} // namespace
