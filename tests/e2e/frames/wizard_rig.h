#pragma once
// What every wizard's whole run on a simulated bench sets up the same way: the bench file read
// from the simulator's benches, the links' ports and retries, the fake programmer behind the real
// hand-off, the program's factory with the test's own wizard, the scripted boxes, and the run's
// watchdog that stops the procedure when a wait hangs.

#include "bench/core/bench_ini.h"
#include "bench/comm/link_settings.h"
#include "bench/core/message_pump.h"
#include "bench/core/procedure_clock.h"
#include "bench/frames/zeb_frame_factory.h"
#include "bench/procedures/poverka_results.h"
#include "bench/shell/link_frame.h"
#include "bench/shell/manager.h"
#include "bench/shell/modal_dialogs.h"
#include "bench/shell/search_device_dlg.h"
#include "platform/qt/scripted_dialog_service.h"
#include "tests/support/test_waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brenmo::test {

// The text of sim/benches/NAME.
inline std::string ReadSimBench(const std::string& name)
{
    QFile file(QString::fromStdString(BRENMO_SOURCE_DIR "/sim/benches/" + name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read sim/benches/" + name);
    return file.readAll().toStdString();
}

// BENCH with every line at BAUD. A whole check's traffic is paced by its lines, which the time
// scale leaves alone: a test whose point is not the line's speed runs its lines fast.
inline std::string WithLineSpeed(const std::string& bench, int baud)
{
    std::string out;
    std::size_t start = 0;
    while (start < bench.size()) {
        std::size_t end = bench.find('\n', start);
        end = end == std::string::npos ? bench.size() : end + 1;
        std::string line = bench.substr(start, end - start);
        start = end;
        if (line.rfind("line ", 0) == 0) {
            for (const char* speed : {" 9600 ", " 19200 "}) {
                if (const std::size_t at = line.find(speed); at != std::string::npos)
                    line.replace(at, std::string(speed).size(), " " + std::to_string(baud) + " ");
            }
        }
        out += line;
    }
    return out;
}

// The bench's link on ZEBPORT and the devices' link on NORPORT, both at SPEED baud.
inline void WriteLinkPorts(zeb::TBenchIni& ini, const QString& zebPort, const QString& norPort, int speed = 19200)
{
    zeb::WriteLinkPort(ini, QStringLiteral("ModBusZEB"), zebPort, speed);
    zeb::WriteLinkPort(ini, QStringLiteral("ModBusNOR"), norPort, speed);
}

// Both links ask twice and wait ANSWERDELAYMS for an answer. The simulator answers at once, but
// on a loaded machine its answer can come later than a short wait: the request is then sent
// again (a write done twice) and the late answer is taken for the answer of the next request of
// the same length, so the run reads wrong values and takes another way. The default waits as
// long as any test waits for the simulator's answer. An answer ends after the shortest silence
// the line allows (kSimInterByteMs).
inline void WriteLinkRetries(zeb::TBenchIni& ini, int answerDelayMs = brenmo::testing::kSimAnswerMs)
{
    for (const char* key : {"ModBusZEB", "ModBusNOR"}) {
        ini.WriteInteger(QString::fromLatin1(key), QStringLiteral("Retries"), 2);
        ini.WriteInteger(QString::fromLatin1(key), QStringLiteral("AnswerDelay"), answerDelayMs);
        ini.WriteInteger(QString::fromLatin1(key), QStringLiteral("InterByte"), brenmo::testing::kSimInterByteMs);
    }
}

// The program's private bus lives in RUNTIME; its flashing files, reports and templates are
// looked for in FILES and the build's Templates.
inline void UseProgramDirs(const std::filesystem::path& runtime, const std::filesystem::path& files)
{
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("BRENMO_BOOTLOAD_DIR", files.c_str(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", files.c_str(), 1);
    ::setenv("BRENMO_TEMPLATES_DIR", BRENMO_BINARY_DIR "/Templates", 1);
}

inline void ForgetProgramDirs()
{
    ::unsetenv("BRENMO_BOOTLOAD_DIR");
    ::unsetenv("BRENMO_PROGRAM_DIR");
    ::unsetenv("BRENMO_TEMPLATES_DIR");
}

// The fake programmer in FILES, named by FILES/bootload.ini as the hand-off reads it.
inline void InstallFakeProgrammer(const std::filesystem::path& files)
{
    const std::filesystem::path program = files / "fake-programmer";
    std::filesystem::create_symlink(BRENMO_BINARY_DIR "/tests/peers/fake-programmer", program);
    std::ofstream(files / "bootload.ini") << "[Bootload]\nFullExeName=" << program.string() << "\nVersion=4.0\n";
}

// The start of a run that flashes: the procedures' clock at SCALE, the program's folders in RUNTIME
// and FILES, and the fake programmer in FILES.
inline void StartFlashingRun(double scale, const std::filesystem::path& runtime, const std::filesystem::path& files)
{
    zeb::SetProcedureTimeScale(scale);
    UseProgramDirs(runtime, files);
    InstallFakeProgrammer(files);
}

// After MS the run is stopped as the operator stops it, and FIRED tells the test so.
inline void ArmRunWatchdog(QTimer& watchdog, bool& fired, int ms)
{
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&fired] {
        fired = true;
        zeb::UserAbort = true;
    });
    watchdog.start(ms);
}

// The program's frame factory, except that the wizard of target task GOAL is MAKE's, driving the
// data module's link frames as the program's own wizards do.
template <class Wizard>
class OneWizardFactory : public zeb::TZebFrameFactory {
public:
    OneWizardFactory(int goal, std::function<Wizard*()> make) : goal_(goal), make_(std::move(make)) {}
    // The data module is told once it exists: its link frames are the wizard's.
    void SetDataModule(zeb::TManager* manager)
    {
        manager_ = manager;
        SetManager(manager);
    }
    zeb::TWizardFrame* MakeWizard(int targetGoal) override
    {
        if (targetGoal != goal_)
            return TZebFrameFactory::MakeWizard(targetGoal);
        Wizard* wizard = make_();
        wizard->SetLinkFrames(manager_->MBMFrameZEB(), manager_->MBMFrameNOR());
        return wizard;
    }

private:
    int goal_;
    std::function<Wizard*()> make_;
    zeb::TManager* manager_ = nullptr;
};

// The end of a run: its watchdog and the operator's stop are undone, the data module frees its
// wizards (WINDOW lets go of the one it shows first) and the procedures' clock is the PC's again.
inline void EndWizardRun(QTimer& watchdog, QMainWindow& window, std::unique_ptr<zeb::TManager>& manager)
{
    watchdog.stop();
    zeb::UserAbort = false;
    window.takeCentralWidget();
    manager.reset();
    zeb::SetProcedureTimeScale(1);
}

// Pumps the program's own loop until DONE holds or MS have passed; whether DONE holds.
inline bool PumpUntilOrTimeout(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    zeb::WaitUntil([&] { return done() || clock.elapsed() > ms; });
    return done();
}

// Opens LINK on the port of its settings ("Открыть", within CONNECTMS) and searches it over the
// list of its settings ("Поиск", the search dialog's OK), as the operator does; false when the
// link did not open.
inline bool OpenAndSearch(zeb::TLinkFrame* link, int connectMs)
{
    link->btnConnect->click();
    if (!PumpUntilOrTimeout([&] { return link->Connected(); }, connectMs))
        return false;
    zeb::ScopedModalScript operatorSearches([](QDialog& d) {
        auto& search = dynamic_cast<zeb::TSearchDeviceDlg&>(d);
        search.LoadNumbers();
        search.OKBtn->click();
        return search.result();
    });
    link->btnSearch->click();
    zeb::WaitForAnswer(zeb::wfSearch);
    return true;
}

// Pumps Qt's own loop, as the application's, until DONE holds, FIRED is set or MS have passed;
// whether DONE holds. The operator's stop ends the procedure's waits, never this one.
inline bool PumpEventsUntil(const std::function<bool()>& done, const bool& fired, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && !fired && clock.elapsed() <= ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Every box of the run is answered by the script, none waits for an operator.
struct ScriptedBoxes {
    ScriptedDialogService dialogs;
    ScopedDialogService scope{dialogs};
};

// The texts of the boxes DIALOGS was asked to show, in order.
inline std::vector<std::string> BoxTexts(const ScriptedDialogService& dialogs)
{
    std::vector<std::string> texts;
    for (const auto& box : dialogs.boxes())
        texts.push_back(box.text.toStdString());
    return texts;
}

// Runs WHAT once, inside the check, the first time the log memo MEMO shows LINE: as an event
// of its own, like the operator's click or a fault on the line.
inline void OnLogLine(QPlainTextEdit* memo, const QString& line, std::function<void()> what)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, line, done, what = std::move(what)] {
        if (*done || !memo->toPlainText().contains(line))
            return;
        *done = true;
        QTimer::singleShot(0, memo, what);
    });
}

// The parts of a complete device's check, as its automatic tab's log names them.
inline const std::vector<std::string> kDeviceCheckParts = {"Калибровка каналов температуры", "Калибровка каналов давления",
                                                            "Проверка тепла", "Проверка давления"};

// One '+' (within tolerance) or '-' a channel: the heat verdicts of channels 1 to 6.
inline std::string HeatVerdicts(const zeb::TPoverkaResults& results)
{
    std::string out;
    for (int channel = 1; channel <= 6; ++channel)
        out += results.Fit(channel, zeb::kVerdictHeat) ? '+' : '-';
    return out;
}

} // namespace brenmo::test
