// A picture of the 03x board's wizard on its serial-number tab, as the operator sees it once
// the bench is connected: the serial typed, the calibration of the channels ticked.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor30_prov_screenshot OUTPUT.png   (scripts/screenshot nor30 runs it)

#include "bench/frames/wizard/nor30_prov_frame.h"

#include <QApplication>
#include <QCheckBox>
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
        std::cerr << "usage: nor30_prov_screenshot OUTPUT.png\n";
        return 2;
    }
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", settings.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* wizard = new TNOR30ProvFrame;
    // No links here: the picture starts on the serial tab, past the bench tab's step.
    wizard->MoveToTab(QStringLiteral("tsZN"));
    window.setCentralWidget(wizard);
    window.resize(800, 520);
    window.show();
    wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("30417"));
    wizard->cbIsCal->setChecked(true);

    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "nor30_prov_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}
