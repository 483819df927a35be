// Pictures of the 022 measuring board's wizard (target task 5) on the simulated board rack,
// made by the frame factory with links to BrenmoSrv, after the bench tab has searched the rack:
//   serial   (nor22_primary_serial_screenshot): the serial-number tab, the bench's modules found;
//   diagnoz  (nor22_primary_diagnoz_screenshot): the fault-finding tab a failed check ends on
//            (with its report through a real office), the board's readings beside the bench's,
//            channel 4's resistance input reading a fifth high (red).
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb PROGRAM OUTPUT.png
//   (scripts/screenshot nor22-primary-serial / nor22-primary-diagnoz run them)

#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/nor22_primary_rig.h"

#include "bench/shell/zeb_application.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <iostream>

using namespace brenmo;
using namespace brenmo::zeb;

namespace {

bool DiagnozeFilled(TNOR22PrimaryProvFrame& wizard)
{
    for (auto group : {TNOR22PrimaryProvFrame::dgR, TNOR22PrimaryProvFrame::dgI, TNOR22PrimaryProvFrame::dgF}) {
        for (int ch = 1; ch <= TNOR22PrimaryProvFrame::kChannels; ++ch) {
            if (wizard.BoardLabel(group, ch)->text().isEmpty())
                return false;
        }
    }
    return true;
}

// The picture into OUTPUT; 0 when it was saved.
int TakePicture(const char* output)
{
    try {
        test::Nor22PrimaryRig rig;
        rig.watchdog.start(300000);
        const std::string view = NOR22_PRIMARY_VIEW;
        if (view == "diagnoz")
            rig.world.sim.command("error nor:7.rtd4 mul=1.2");
        if (!rig.showAndSearchBench())
            throw std::runtime_error("the bench search did not end");
        rig.wizard->btnNext->click();
        if (view == "serial") {
            rig.wizard->Edit(QStringLiteral("editZN"))->setText(QString::fromLatin1(rig.kBoardSerial));
        } else {
            // The whole check, which fails on channel 4 and ends on the fault-finding tab.
            rig.enterBoard();
            if (!rig.pumpUntil([&] { return rig.wizard->ActiveTabName() == "tsDiagnoz" && DiagnozeFilled(*rig.wizard); },
                               300000))
                throw std::runtime_error("the fault-finding tab got no readings");
            // One more poll, so the bench's values of point 1 have reached the board.
            rig.pumpUntil([] { return false; }, 4500);
        }
        rig.pumpUntil([] { return false; }, 500);
        if (!rig.window.grab().save(QString::fromLocal8Bit(output), "PNG"))
            throw std::runtime_error("cannot save the picture");
        std::cout << output << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.png\n";
        return 2;
    }
    TZebApplication app(argc, argv);
    const int code = TakePicture(argv[1]);
    // The links' bus clients are freed on the next turn of the loop: before the application goes.
    QCoreApplication::sendPostedEvents();
    return code;
}
