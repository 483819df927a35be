// A picture of the verification workspace on its temperature calibration tab after a
// calibration of the rack's 03x calculator (injected gain 1.002 and offsets on its inputs),
// started from that tab with the workspace's Start, on the simulated calibration rack.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   workspace_screenshot OUTPUT.png   (scripts/screenshot workspace runs it)

#include "bench/frames/nor_frame.h"
#include "tests/e2e/frames/calibration_bench.h"
#include "tests/e2e/frames/screen_picture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: workspace_screenshot OUTPUT.png\n";
        return 2;
    }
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
