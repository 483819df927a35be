// A picture of the 024 measuring board's wizard on its fault-finding tab with values: the bench's
// reference values over the board's readings, a board channel off by more than 5 % in red.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor24_primary_diagnoz_screenshot OUTPUT.png   (scripts/screenshot nor24-primary runs it)

#include "bench/frames/wizard/nor24_primary_prov_frame.h"

#include <QApplication>
#include <QEventLoop>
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
        std::cerr << "usage: nor24_primary_diagnoz_screenshot OUTPUT.png\n";
        return 2;
    }
    QTemporaryDir settings;
    ::setenv("BRENMO_CONFIG_DIR", settings.path().toLocal8Bit().constData(), 1);
    ::setenv("BRENMO_PROGRAM_DIR", settings.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QMainWindow window;
    auto* wizard = new TNOR24PrimaryProvFrame;
    window.setCentralWidget(wizard);
    window.resize(900, 560);
    // No bench here: the modules are not bound, so the tab's point changes send nothing.
    wizard->MoveToTab(QStringLiteral("tsDiagnoz"));
    window.show();
    using Kind = TBoardDiagnosePanel::Kind;
    TBoardDiagnosePanel* panel = wizard->DiagnosePanel();
    panel->ShowValues(Kind::Resistance, {100, 100, 100, 100, 100, 100}, {100.02, 99.97, 100.01, 112.4, 99.99, 100.03});
    panel->ShowValues(Kind::Current, {4, 4, 4, 4, 4, 4}, {4.01, 3.99, 4.00, 4.02, 3.98, 4.01});
    panel->ShowValues(Kind::Frequency, {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000},
                      {1999.8, 2000.1, 2000.0, 1999.9, 2000.2, 1999.8, 0, 2000.1, 1999.9});

    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    // The wizard before its window: its procedure switches the bench off as it goes.
    delete wizard;
    if (!saved) {
        std::cerr << "nor24_primary_diagnoz_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}
