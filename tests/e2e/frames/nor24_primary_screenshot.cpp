// Pictures of the 024 measuring board's wizard after steps on its simulated rack
// (sim/benches/board024.bench, BrenmoSrv on a private bus), one program per view
// (NOR24_PICTURE_VIEW):
//   serial   the serial-number tab once the bench tab has searched the rack;
//   diagnoz  the fault-finding tab after a whole check of a board whose third resistance input
//            reads 40 Ohm high, with the board's values of the tab's poll (that channel red).
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor24_primary_serial_screenshot|nor24_primary_diagnoz_screenshot OUTPUT.png
//   (scripts/screenshot nor24-primary-serial and nor24-primary run them)

#include "bench/shell/screen_locale.h"
#include "tests/e2e/frames/nor24_primary_world.h"

#include <QApplication>

#include <iostream>
#include <string>

using namespace brenmo;
using brenmo::test::Nor24PrimaryWorld;

namespace {

bool BenchStep(Nor24PrimaryWorld& w)
{
    w.showWizard();
    w.pumpUntil([&] { return w.benchTabDone() || w.anyBox(); });
    return w.benchTabDone();
}

bool SerialTab(Nor24PrimaryWorld& w)
{
    if (!BenchStep(w))
        return false;
    w.next();
    w.wizard->Edit(QStringLiteral("editZN"))->setText(QStringLiteral("24107"));
    return w.wizard->ActiveTabName() == QLatin1String("tsZN");
}

bool DiagnozTab(Nor24PrimaryWorld& w)
{
    if (w.world.sim.command("error nor:7.rtd3 add=40").rfind("ok", 0) != 0 || !BenchStep(w))
        return false;
    w.next();
    w.enterSerialAndReferences(QStringLiteral("24107"));
    if (!w.pumpUntil([&] { return w.wizard->ActiveTabName() == QLatin1String("tsDiagnoz") || w.fired; },
                     test::kNor24RunMs))
        return false;
    // Two rounds of the poll answered: the board's readings are on the tab.
    for (int round = 0; round < 2; ++round) {
        if (!w.pumpUntil([&] { return w.wizard->PendingDiagnoseReads() > 0; }) ||
            !w.pumpUntil([&] { return w.wizard->PendingDiagnoseReads() == 0; }))
            return false;
    }
    return true;
}

int TakePicture(const char* output)
{
    Nor24PrimaryWorld w;
    if (!(std::string(NOR24_PICTURE_VIEW) == "serial" ? SerialTab(w) : DiagnozTab(w))) {
        std::cerr << "nor24_primary_screenshot: the wizard did not reach its tab (on "
                  << w.wizard->ActiveTabName().toStdString() << ")\n";
        for (const auto& box : w.guard.dialogs.boxes())
            std::cerr << "  box: " << box.text.toStdString() << "\n";
        return 1;
    }
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    if (!w.window.grab().save(QString::fromLocal8Bit(output), "PNG")) {
        std::cerr << "nor24_primary_screenshot: cannot save the picture\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    zeb::InstallScreenLocale();
    const std::string view = NOR24_PICTURE_VIEW;
    if (argc != 2) {
        std::cerr << "usage: nor24_primary_" << view << "_screenshot OUTPUT.png\n";
        return 2;
    }
    QApplication app(argc, argv);
    const int rc = TakePicture(argv[1]);
    // The links free their bus clients on the next turn of the loop: let that turn come before
    // the application goes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return rc;
}
