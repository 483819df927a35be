// A picture of the PX2 primary board's wizard on its serial-number tab, as the operator sees it once
// the bench is connected: the serial typed.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   px2_primary_prov_screenshot OUTPUT.png   (scripts/screenshot px2-primary runs it)

#include "bench/frames/wizard/px2_primary_prov_frame.h"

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
        std::cerr << "usage: px2_primary_prov_screenshot OUTPUT.png\n";
        return 2;
    }
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", settings.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* wizard = new TPX2PrimaryProvFrame;
    // No links here: the picture starts on the serial tab, past the bench tab's step.
    wizard->MoveToTab(QStringLiteral("tsZN"));
    window.setCentralWidget(wizard);
    window.resize(800, 520);
    window.show();
    wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("21001"));

    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "px2_primary_prov_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}
