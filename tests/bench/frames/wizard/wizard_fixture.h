#pragma once
// What the offscreen tests of the wizards built on the skeleton share: a wizard in a main window
// with both link frames on recording fakes, the fake programmer's files, and a player of the
// server's answers from inside the wizard's waits.

#include "bench/core/bench_ini.h"
#include "bench/shell/mbm_frame.h"
#include "bench/shell/search_device_dlg.h"
#include "tests/bench/shell/ini_sandbox.h"
#include "tests/bench/support/fake_com_clients.h"
#include "tests/bench/support/test_app.h"
#include "tests/peers/temp_dir.h"
#include "tests/support/test_waits.h"

#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wizard_testing {

namespace fs = std::filesystem;
using brenmo::DialogService;
using brenmo::Variant;
using namespace brenmo::zeb;

using testing_support::waitFor;

// A link frame of SECTION whose client is a fake recording into REC, which opens at once; CLIENT,
// when given, gets the fake.
inline std::unique_ptr<TMBMFrame> makeFakeLink(const std::shared_ptr<testing_support::Recording>& rec,
                                               const char* section, testing_support::FakeMBComClient** client)
{
    auto link = std::make_unique<TMBMFrame>(nullptr, [rec, client] {
        auto made = std::make_unique<testing_support::FakeMBComClient>(rec);
        if (client)
            *client = made.get();
        return made;
    });
    link->SetSection(QString::fromLatin1(section));
    return link;
}

// The texts of the boxes shown so far, in order.
inline std::vector<std::string> boxTexts(const testing_support::WaitGuard& guard)
{
    std::vector<std::string> out;
    for (const auto& box : guard.dialogs.boxes())
        out.push_back(box.text.toStdString());
    return out;
}

// A wizard, with the tabs whose OnShow ran.
template <class Frame>
class Recorded : public Frame {
public:
    QStringList shown;
    void setCurrDev(int value) { this->fCurrDev_ = value; }
    void setStage(int value) { this->stage_ = value; }
    void setErrorFlag(bool value) { this->errorFlag_ = value; }

protected:
    void OnShow(const QString& tab) override
    {
        shown << tab;
        Frame::OnShow(tab);
    }
};

// The programmer's files: a fake programmer that answers as each project says.
struct ProgrammerFiles {
    brenmo::test::TempDir runtime;
    brenmo::test::TempDir files;

    ProgrammerFiles()
    {
        fs::permissions(runtime.path(), fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ::setenv("BRENMO_BOOTLOAD_DIR", files.path().c_str(), 1);
        ::setenv("BRENMO_PROGRAM_DIR", files.path().c_str(), 1);
    }
    ~ProgrammerFiles()
    {
        ::unsetenv("BRENMO_BOOTLOAD_DIR");
        ::unsetenv("BRENMO_PROGRAM_DIR");
    }
    void install()
    {
        const fs::path program = files.path() / "fake-programmer";
        fs::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program);
        std::ofstream(files.path() / "bootload.ini") << "[Bootload]\nFullExeName=" << program.string()
                                                     << "\nVersion=4.0\n";
    }
    // The project of [Proverka] KEY, flashed with BEHAVIOUR.
    void project(const char* key, const char* behaviour)
    {
        const QString file = QString::fromLatin1(key) + QStringLiteral(".prj");
        std::ofstream(files.path() / file.toStdString()) << "behaviour=" << behaviour << "\n";
        TBenchIni().WriteString(QStringLiteral("Proverka"), QString::fromLatin1(key), file);
    }
};

// The wizard in a main window with both link frames on fakes that open at once.
template <class Frame>
struct WizardFixture {
    testing_support::IniSandbox ini;
    ProgrammerFiles programmer;
    testing_support::WaitGuard guard;
    std::shared_ptr<testing_support::Recording> rec = std::make_shared<testing_support::Recording>();
    testing_support::FakeMBComClient* benchClient = nullptr;
    testing_support::FakeMBComClient* devicesClient = nullptr;
    std::unique_ptr<TMBMFrame> bench = makeLink("ModBusZEB", &benchClient);
    std::unique_ptr<TMBMFrame> devices = makeLink("ModBusNOR", &devicesClient);
    TSearchDeviceDlg searchDialog;
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    Recorded<Frame>* wizard = nullptr;

    // PREPARE runs before the wizard is made (its procedure reads the settings then).
    explicit WizardFixture(const std::function<void(WizardFixture&)>& prepare = {})
    {
        testing_support::ensureApp();
        bench->SetPortText("COM7");
        devices->SetPortText("COM4");
        bench->SetSearchDialog(&searchDialog);
        devices->SetSearchDialog(&searchDialog);
        if (prepare)
            prepare(*this);
        wizard = new Recorded<Frame>;
        wizard->SetLinkFrames(bench.get(), devices.get());
        main->setCentralWidget(wizard);
    }
    ~WizardFixture()
    {
        // The wizard before the window and the links it watches: a procedure that switches the
        // bench off as it goes pumps events, which must not reach a window half torn down.
        delete wizard;
        main.reset();
        devices.reset();
        bench.reset();
    }
    std::unique_ptr<TMBMFrame> makeLink(const char* section, testing_support::FakeMBComClient** client)
    {
        return makeFakeLink(rec, section, client);
    }
    // The devices' search of address 1 got NAME, or silence.
    void answerDevice(const char* name)
    {
        if (name)
            devicesClient->events_.exchange(0, 1, 17, Variant::str(name), 0);
        else
            devicesClient->events_.exchange(0, 1, 17, Variant(), 1);
    }
    std::vector<std::string> boxTexts() const { return wizard_testing::boxTexts(guard); }
    std::size_t nameRequests() const
    {
        return std::count_if(rec->calls.begin(), rec->calls.end(),
                             [](const std::string& call) { return call.rfind("GetDeviceName", 0) == 0; });
    }
};

// Plays the server from inside the wizard's waits (a new-generation step waits for its search
// within its message): once the COUNT-th name request has gone out, ANSWER runs.
class Answerer {
public:
    template <class F>
    Answerer(const F& fixture, std::size_t count, std::function<void()> answer)
    {
        QObject::connect(&timer_, &QTimer::timeout, [&fixture, count, answer, this] {
            if (fixture.nameRequests() < count)
                return;
            timer_.stop();
            answer();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

} // namespace wizard_testing
