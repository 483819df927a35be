// A picture of the 022 measuring board's wizard on its reference-resistance tab, as the operator
// sees it after the serial tab: the range of each resistor beside its edit, two entered.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor22_primary_screenshot OUTPUT.png   (scripts/screenshot nor22-primary runs it)

#include "bench/frames/wizard/nor22_primary_prov_frame.h"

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
        std::cerr << "usage: nor22_primary_screenshot OUTPUT.png\n";
        return 2;
    }
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", settings.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* wizard = new TNOR22PrimaryProvFrame;
    // No links here: the picture starts on the reference tab, past the bench tab's step.
    wizard->MoveToTab(QStringLiteral("tsOporRes"));
    window.setCentralWidget(wizard);
    window.resize(800, 520);
    window.show();
    wizard->Edit(QStringLiteral("editOporRes9"))->setText(QStringLiteral("500"));
    wizard->Edit(QStringLiteral("editOporRes22"))->setText(QStringLiteral("499"));

    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "nor22_primary_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}
