// A picture of a measuring board's wizard on its reference-resistance tab, as the operator sees
// it after the serial tab: the range of each resistor beside its edit, two entered. The 022
// board's wizard, or with "024" the 024 board's; with "auto" the 022 board's automatic tab.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor22_primary_screenshot [024|auto] OUTPUT.png
//   (scripts/screenshot nor22-primary / nor24-primary-references / nor22-primary-auto)

#include "bench/frames/wizard/nor22_primary_prov_frame.h"
#include "bench/frames/wizard/nor24_primary_prov_frame.h"
#include "bench/shell/screen_locale.h"
#include "tests/bench/frames/wizard/wizard_screenshot.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

#include <string>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    const std::string variant = argc == 3 ? argv[1] : "";
    if (variant == "024" || variant == "auto") {
        --argc;
        ++argv;
    }
    if (!wizard_screenshot::GotPicturePath(argc, "nor22_primary_screenshot"))
        return 2;
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    wizard_screenshot::UseOwnFolders(settings);
    QApplication app(argc, argv);
    QMainWindow window;
    TVerificationWizard* wizard = nullptr;
    if (variant == "024")
        wizard = new TNOR24PrimaryProvFrame;
    else
        wizard = new TNOR22PrimaryProvFrame;
    // No links here: the picture starts on its tab, past the bench tab's step.
    wizard->MoveToTab(variant == "auto" ? QStringLiteral("tsAuto") : QStringLiteral("tsOporRes"));
    window.setCentralWidget(wizard);
    window.resize(800, 520);
    window.show();
    wizard->Edit(QStringLiteral("editOporRes9"))->setText(QStringLiteral("500"));
    wizard->Edit(QStringLiteral("editOporRes22"))->setText(QStringLiteral("499"));

    return wizard_screenshot::SavePicture(window, argv[1], "nor22_primary_screenshot");
}
