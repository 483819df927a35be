// A picture of the verification workspace on its temperature calibration tab after a
// calibration of the rack's 03x calculator (injected gain 1.002 and offsets on its inputs),
// started from that tab with the workspace's Start, on the simulated calibration rack; or, with
// "fresh", of a workspace just made, on its heat tab, as a device search first shows it.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   workspace_screenshot [fresh] OUTPUT.png   (scripts/screenshot workspace / workspace-fresh)

#include "bench/frames/nor_frame.h"
#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/calibration_bench.h"
#include "tests/e2e/frames/screen_picture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

// A workspace before any device or run: no bench is needed for it.
int FreshWorkspacePicture(const char* path)
{
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    testing_support::ensureApp();
    TNORFrame frame;
    frame.setWindowTitle(QStringLiteral("НОРК-03x"));
    frame.resize(900, 560);
    frame.show();
    test::SaveSettledScreenPicture(frame, path);
    std::cout << path << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    const bool fresh = argc == 3 && std::string(argv[1]) == "fresh";
    if (fresh) {
        --argc;
        ++argv;
    }
    if (argc != 2) {
        std::cerr << "usage: workspace_screenshot [fresh] OUTPUT.png\n";
        return 2;
    }
    if (fresh)
        return FreshWorkspacePicture(argv[1]);
    try {
        test::CalibrationRack rack;
        if (!rack.Opened())
            throw std::runtime_error("the rack's lines did not open");
        rack.world.sim.command("error nor:1.rtd1 add=0.4 mul=1.002");
        rack.world.sim.command("error nor:1.rtd2 add=-0.3 mul=1.002");

        TNORFrame frame;
        frame.setWindowTitle(QStringLiteral("НОРК-03x"));
        frame.SetDeviceName(QStringLiteral("НОРК-03x 63.01.01"));
        frame.SetDeviceAddress(1);
        frame.SetDeviceManager(&rack.norLine);
        frame.SetZEBManager(&rack.zebLine);
        frame.SetModuleAddresses({5}, {2}, {3, 4});
        frame.SetTargetGoal(2);
        frame.BindDevices();
        frame.cbChannels->setCurrentText(QStringLiteral("1, 2"));
        frame.cbChannelsChange();
        frame.pgMain->setCurrentWidget(frame.tsCT);
        frame.resize(900, 560);
        frame.show();

        frame.btnStart->click(); // returns when the calibration has ended
        if (rack.fired)
            throw std::runtime_error("the calibration did not end in time");
        test::SaveSettledScreenPicture(frame, argv[1]);
        std::cout << argv[1] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "workspace_screenshot: " << e.what() << "\n";
        return 1;
    }
}
