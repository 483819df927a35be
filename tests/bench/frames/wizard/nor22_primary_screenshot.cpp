// A picture of the 022 measuring board's wizard on its reference-resistance tab, as the operator
// sees it after the serial tab: the range of each resistor beside its edit, two entered.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor22_primary_screenshot OUTPUT.png   (scripts/screenshot nor22-primary runs it)

#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "tests/bench/frames/wizard/wizard_screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    if (!wizard_screenshot::GotPicturePath(argc, "nor22_primary_screenshot"))
        return 2;
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    wizard_screenshot::UseOwnFolders(settings);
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

    return wizard_screenshot::SavePicture(window, argv[1], "nor22_primary_screenshot");
}
