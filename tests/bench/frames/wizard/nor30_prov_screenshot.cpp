// A picture of the 03x board's wizard on its serial-number tab, as the operator sees it once
// the bench is connected: the serial typed, the calibration of the channels ticked; or, with
// "interface", on its interface tab with two keys ticked as not working.
// Usage: xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
//   nor30_prov_screenshot [interface] OUTPUT.png   (scripts/screenshot nor30 / nor30-interface)

#include "bench/frames/wizard/nor30_prov_frame.h"
#include "bench/shell/screen_locale.h"
#include "tests/bench/frames/wizard/wizard_screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTemporaryDir>

#include <string>

using namespace brenmo::zeb;

int main(int argc, char** argv)
{
    // The program's own forms of dates and numbers, as the operator sees them.
    InstallScreenLocale();
    const bool interfaceTab = argc == 3 && std::string(argv[1]) == "interface";
    if (interfaceTab) {
        --argc;
        ++argv;
    }
    if (!wizard_screenshot::GotPicturePath(argc, "nor30_prov_screenshot"))
        return 2;
    // Settings of its own: the picture shows the defaults.
    QTemporaryDir settings;
    wizard_screenshot::UseOwnFolders(settings);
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
    if (interfaceTab) {
        wizard->MoveToTab(QStringLiteral("tsInterface"));
        wizard->CheckBox(QStringLiteral("cbRIGHT"))->setChecked(true);
        wizard->CheckBox(QStringLiteral("cbDOWN"))->setChecked(true);
    }

    return wizard_screenshot::SavePicture(window, argv[1], "nor30_prov_screenshot");
}
