// A picture of the LUM wizard's keyboard tab in whole-device mode, with the whole-device
// instructions and the fault button.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   lum_wizard_screenshot OUTPUT.png   (scripts/screenshot lum-keys runs it)

#include "bench/core/bench_ini.h"
#include "bench/frames/wizard/lum_prov_frame.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <iostream>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: lum_wizard_screenshot OUTPUT.png\n";
        return 2;
    }
    QApplication app(argc, argv);
    // Settings and report folders of its own: the picture changes nothing of the bench's.
    QTemporaryDir folder;
    ::setenv("BRENMO_CONFIG_DIR", folder.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", folder.path().toLocal8Bit().constData(), 1);
    TBenchIni().WriteInteger(QStringLiteral("Proverka"), QStringLiteral("Pribor"), 1);

    QMainWindow window;
    auto* wizard = new TLUMProvFrame();
    wizard->MoveToTab(QStringLiteral("tsZN"));
    window.setCentralWidget(wizard);
    window.resize(900, 560);
    window.show();
    wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("82001"));
    wizard->btnNextClick(); // to the contrast
    wizard->btnNextClick(); // to the keys

    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "lum_wizard_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}
