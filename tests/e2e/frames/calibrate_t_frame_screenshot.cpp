// A picture of the temperature calibration frame after a calibration of the rack's 03x
// calculator (injected gain 1.002 and offsets on its inputs) with the check run, on the
// simulated calibration rack.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   calibrate_t_frame_screenshot OUTPUT.png   (scripts/screenshot calibrate-t runs it)

#include "bench/core/last_err.h"
#include "bench/devices/nork30.h"
#include "bench/frames/calibrate_t_frame.h"
#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/calibration_bench.h"
#include "tests/e2e/frames/screen_picture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <iostream>
#include <memory>

using namespace brenmo;
using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: calibrate_t_frame_screenshot OUTPUT.png\n";
        return 2;
    }
    try {
        test::CalibrationRack rack;
        if (!rack.Opened())
            throw std::runtime_error("the rack's lines did not open");
        rack.world.sim.command("error nor:1.rtd1 add=0.4 mul=1.002");
        rack.world.sim.command("error nor:1.rtd2 add=-0.3 mul=1.002");
        rack.world.sim.command("error nor:1.rtd3 add=0.25 mul=1.002");
        auto model = std::make_shared<TNORK30>();
        model->SetMBManager(&rack.norLine);
        model->SetMBAddress(1);
        model->SetVersionID(2);
        model->RequestQID();

        QWidget window;
        window.setWindowTitle(QStringLiteral("Калибровка каналов температуры"));
        auto* layout = new QVBoxLayout(&window);
        auto* frame = new TNORCalibrateTFrame(&window);
        auto* status = new QLabel(QStringLiteral("готов"), &window);
        layout->addWidget(frame);
        layout->addWidget(status);
        frame->OnStep = [status](const QString& text) { status->setText(text); };
        frame->SetDeviceName(QStringLiteral("НОРК-03x 63.01.01"));
        frame->Setup({{&rack.grx1, &rack.grx2, nullptr}, model.get(), 2, 1, 1, 2, 0, 3});
        frame->gb[0]->setTitle(QStringLiteral(" Канал 1 "));
        frame->gb[1]->setTitle(QStringLiteral(" Канал 2 "));
        frame->cbCheck->setVisible(true);
        frame->cbCheck->setChecked(true);
        window.resize(720, 360);
        window.show();

        frame->Calibrate();
        status->setText(QStringLiteral("Калибровка каналов температуры закончена"));
        test::SaveSettledScreenPicture(window, argv[1]);
        std::cout << argv[1] << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "calibrate_t_frame_screenshot: " << e.what() << "\n";
        return 1;
    }
}
